import { Component, type ErrorInfo, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { ErrorState } from "./states";

function UnexpectedError({ onRetry }: { onRetry: () => void }) {
  const { t } = useI18n();
  return <ErrorState message={t("ui.state.unexpected")} onRetry={onRetry} />;
}

interface ErrorBoundaryState {
  failed: boolean;
}

/** Contains a render failure of its children; retry renders them again. */
export class ErrorBoundary extends Component<{ children?: ReactNode }, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[dunverra] screen failed to render:", error, info.componentStack);
  }

  private readonly retry = () => this.setState({ failed: false });

  override render(): ReactNode {
    return this.state.failed ? <UnexpectedError onRetry={this.retry} /> : this.props.children;
  }
}
