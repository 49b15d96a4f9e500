// How the bridges tell the user about a failure they handled themselves (a
// dialog that failed, a save that did not happen). The shell connects its
// toasts once at start-up, so the bridges depend on no view library; until
// then a notice goes nowhere, as a toast raised before the frame is shown would.
export type NoticeKind = "info" | "success" | "warning" | "error";

export type Notifier = (kind: NoticeKind, text: string) => void;

let notifier: Notifier = () => {};

export function connectBridgeNotifier(connected: Notifier): void {
  notifier = connected;
}

export function notify(kind: NoticeKind, text: string): void {
  notifier(kind, text);
}
