import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { ToastProvider } from "./components";
import { applyAppearance, loadAppearance } from "./design";
import { createCatalogTranslator, I18nProvider, LAUNCHER_MESSAGES } from "./i18n";
import { LauncherProvider } from "./store";
import "./styles/index.css";

// Before the first render, so that the first frame already has the chosen palette.
applyAppearance(loadAppearance());

const rootElement = document.getElementById("root");
if (rootElement === null) throw new Error("#root element missing from index.html");

const translator = createCatalogTranslator(LAUNCHER_MESSAGES);
createRoot(rootElement).render(
  <StrictMode>
    <I18nProvider translator={translator}>
      <ToastProvider>
        <LauncherProvider>
          <App />
        </LauncherProvider>
      </ToastProvider>
    </I18nProvider>
  </StrictMode>,
);
