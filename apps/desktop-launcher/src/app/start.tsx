import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { ToastProvider } from "../components";
import { applyAppearance, loadAppearance, trackWindowActivity } from "../design";
import { createCatalogTranslator, I18nProvider, LAUNCHER_MESSAGES } from "../i18n";
import { requestStartData, startDataArrived } from "../store/earlyStart";
import { App } from "./App";

/**
 * How long the first frame waits for the start-up answers. They come back in
 * a few milliseconds, and a frame drawn without them would be a frame of
 * placeholders drawn only to be drawn again.
 */
export const FIRST_FRAME_WAIT_MS = 500;

/**
 * Starts the page: the stored palette first, so that the first frame already
 * wears it; then the start-up commands (sent already by the bundle's first
 * module, not from the first render's effects); then the application,
 * rendered once their answers are in.
 */
export function startLauncher(page: Document = document): Root {
  applyAppearance(loadAppearance(), page.documentElement);
  const rootElement = page.getElementById("root");
  if (rootElement === null) throw new Error("#root element missing from index.html");
  const early = requestStartData(window.location.hash);
  trackWindowActivity(page);
  const root = createRoot(rootElement);
  let mounted = true;
  void startDataArrived(early, FIRST_FRAME_WAIT_MS).then(() => {
    if (!mounted) return;
    root.render(
      <StrictMode>
        <I18nProvider translator={createCatalogTranslator(LAUNCHER_MESSAGES)}>
          <ToastProvider>
            <App />
          </ToastProvider>
        </I18nProvider>
      </StrictMode>,
    );
  });
  return {
    render: (children) => root.render(children),
    unmount: () => {
      mounted = false;
      root.unmount();
    },
  };
}
