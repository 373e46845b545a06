import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { ToastProvider } from "../components";
import { applyAppearance, loadAppearance } from "../design";
import { createCatalogTranslator, I18nProvider, LAUNCHER_MESSAGES } from "../i18n";
import { App } from "./App";

/** Starts the page: the stored palette first, so that the first frame already wears it, then the application. */
export function startLauncher(page: Document = document): Root {
  applyAppearance(loadAppearance(), page.documentElement);
  const rootElement = page.getElementById("root");
  if (rootElement === null) throw new Error("#root element missing from index.html");
  const root = createRoot(rootElement);
  root.render(
    <StrictMode>
      <I18nProvider translator={createCatalogTranslator(LAUNCHER_MESSAGES)}>
        <ToastProvider>
          <App />
        </ToastProvider>
      </I18nProvider>
    </StrictMode>,
  );
  return root;
}
