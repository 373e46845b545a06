import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { createCatalogTranslator, I18nProvider, LAUNCHER_MESSAGES } from "../i18n";

export const testTranslator = createCatalogTranslator(LAUNCHER_MESSAGES);

export interface Rendered {
  container: HTMLElement;
  rerender(node: ReactNode): void;
  unmount(): void;
}

/** Renders into a fresh element of the document, inside the Italian translator. */
export function render(node: ReactNode): Rendered {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const wrap = (child: ReactNode) => <I18nProvider translator={testTranslator}>{child}</I18nProvider>;
  act(() => root.render(wrap(node)));
  return {
    container,
    rerender: (next) => act(() => root.render(wrap(next))),
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}

export function click(element: Element | null): void {
  if (element === null) throw new Error("nothing to click");
  act(() => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
}
