import { startPrivateKeyring } from "./privateKeyring";

/** The unit run's private credential store, for the contract tests' stand-in backends. */
export default function setup(): Promise<() => Promise<void>> {
  return startPrivateKeyring();
}
