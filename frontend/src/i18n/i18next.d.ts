import "i18next";
import type en from "./en.json";

// Keys are typed from the English catalogue, so a missing key fails to compile.
declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "translation";
    resources: { translation: typeof en };
  }
}
