import { useEffect, useState } from "react";
import { getAppVersion } from "../bridge/updates";

/** The running version; "" until the host has answered. */
export function useAppVersion(): string {
  const [version, setVersion] = useState("");
  useEffect(() => {
    let shown = true;
    void getAppVersion().then((answer) => {
      if (shown) setVersion(answer);
    });
    return () => {
      shown = false;
    };
  }, []);
  return version;
}
