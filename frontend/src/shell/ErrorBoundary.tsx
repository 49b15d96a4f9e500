import { Component, type ReactNode } from "react";
import { captureError } from "../crash/crashCapture";
import { ErrorFallback } from "./ErrorFallback";

interface ErrorBoundaryState {
  failed: boolean;
}

/** Shows the error screen instead of a blank page once a view fails to render; only a reload goes back. */
export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    captureError(error);
  }

  render(): ReactNode {
    return this.state.failed ? <ErrorFallback /> : this.props.children;
  }
}
