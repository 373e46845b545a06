import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { click, render } from "../test-support/render";
import { artMonogram, artTint, GlowCanvas, MediaImage } from "./art";
import { Tabs } from "./data";
import { ChipGroup, SearchField, SelectField, SwitchRow, toggleChip } from "./fields";
import { ProgressBar } from "./ProgressBar";
import { RichText, type RichTextDoc } from "./RichText";
import { VirtualGrid } from "./VirtualGrid";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const progressOf = (container: HTMLElement) => {
  const bar = container.querySelector('[role="progressbar"]')!;
  return [bar.getAttribute("aria-valuenow"), bar.getAttribute("aria-valuetext"), (bar as HTMLElement).style.getPropertyValue("--dnv-progress")];
};

describe("ProgressBar", () => {
  it("never moves backwards for one task and starts afresh for another", () => {
    const view = render(<ProgressBar value={0.5} label="Download" resetKey="a" />);
    expect(progressOf(view.container)).toEqual(["50", "50%", "0.5"]);
    view.rerender(<ProgressBar value={0.4} label="Download" resetKey="a" />);
    expect(progressOf(view.container)).toEqual(["50", "50%", "0.5"]);
    view.rerender(<ProgressBar value={0.4} label="Download" resetKey="b" />);
    expect(progressOf(view.container)).toEqual(["40", "40%", "0.4"]);
  });

  it.each([
    [null, [null, "In corso", "1"]],
    [-0.2, ["0", "0%", "0"]],
    [1.7, ["100", "100%", "1"]],
    [Number.NaN, ["0", "0%", "0"]],
  ])("value %s reads as %j", (value, expected) => {
    expect(progressOf(render(<ProgressBar value={value} label="x" />).container)).toEqual(expected);
  });

  it("uses the given value text and marks a live bar", () => {
    const { container } = render(<ProgressBar value={0.25} label="x" valueText="1 di 4" live />);
    expect(progressOf(container)[1]).toBe("1 di 4");
    expect(container.querySelector(".dnv-progress")!.className).toBe("dnv-progress dnv-progress--live");
    expect(container.querySelector(".dnv-progress__sheen")).not.toBeNull();
  });
});

describe("placeholder art", () => {
  it.each([
    ["", 1],
    ["abc", 1],
    ["ab", 4],
  ])("seed %j has tint %d", (seed, tint) => {
    expect(artTint(seed)).toBe(tint);
  });

  it.each([
    ["Reverb Pro", "RP"],
    ["DEMO tape echo", "TE"],
    ["DEMO", "D"],
    ["  spaced   out words ", "SO"],
    ["éclair", "É"],
  ])("monogram of %j is %j", (title, monogram) => {
    expect(artMonogram(title)).toBe(monogram);
  });

  it("falls back to the tinted placeholder when an image fails, and tries a new address again", () => {
    const view = render(<MediaImage url="dnvmedia://localhost/media/a.png" seed="ab" alt="Reverb" mark="RE" />);
    const image = view.container.querySelector("img")!;
    act(() => void image.dispatchEvent(new Event("error")));
    const placeholder = view.container.querySelector('[role="img"]')!;
    expect(placeholder.className).toBe("dnv-art dnv-art--icon dnv-art--tint-4");
    expect(placeholder.getAttribute("aria-label")).toBe("Reverb (immagine segnaposto)");
    view.rerender(<MediaImage url="dnvmedia://localhost/media/b.png" seed="ab" alt="Reverb" mark="RE" />);
    expect(view.container.querySelector("img")!.getAttribute("src")).toBe("dnvmedia://localhost/media/b.png");
  });
});

describe("GlowCanvas", () => {
  // The window keeps no cache that would spare a second download of the same picture.
  it("draws from the picture the page already shows, loading one of its own only when there is none", () => {
    const loads = vi.spyOn(window, "Image");
    const shown = "dnvmedia://localhost/media/hero.png";
    render(
      <div data-theme="launcher">
        <MediaImage url={shown} seed="h" alt="" mark="H" />
        <GlowCanvas url={shown} seed="h" />
      </div>,
    );
    expect(loads).not.toHaveBeenCalled();
    render(
      <div data-theme="launcher">
        <GlowCanvas url="dnvmedia://localhost/media/other.png" seed="o" />
      </div>,
    );
    expect(loads).toHaveBeenCalledTimes(1);
  });
});

describe("RichText", () => {
  const doc: RichTextDoc = {
    blocks: [
      {
        type: "paragraph",
        content: [
          { type: "text", text: "<img src=x onerror=alert(1)>" },
          { type: "strong", content: [{ type: "emphasis", content: [{ type: "text", text: "forte" }] }] },
          { type: "line_break" },
          { type: "link", href: "http://dunverra.com", content: [{ type: "text", text: "in chiaro" }] },
          { type: "link", href: "https://dunverra.com/a", content: [{ type: "text", text: "sicuro" }] },
          { type: "video", src: "x" } as never,
        ],
      },
      { type: "list", ordered: true, items: [[{ type: "text", text: "uno" }], [{ type: "text", text: "due" }]] },
      { type: "list", ordered: false, items: [[{ type: "text", text: "punto" }]] },
    ],
  };

  it("renders elements from the document, never markup from its text", () => {
    const opened: string[] = [];
    const { container } = render(<RichText doc={doc} onOpenLink={(url) => opened.push(url)} />);
    const root = container.querySelector(".dnv-rich-text")!;
    expect(root.querySelector("img")).toBeNull();
    expect(root.querySelector("p")!.firstChild!.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(root.querySelector("strong > em")!.textContent).toBe("forte");
    expect(root.querySelectorAll("br")).toHaveLength(1);
    expect([...root.querySelectorAll("a")].map((a) => [a.getAttribute("href"), a.getAttribute("rel")])).toEqual([
      ["https://dunverra.com/a", "noopener noreferrer"],
    ]);
    expect(root.querySelector("p")!.textContent).toContain("in chiaro");
    expect([...root.children].map((child) => child.tagName)).toEqual(["P", "OL", "UL"]);
    const link = root.querySelector("a")!;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => void link.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(opened).toEqual(["https://dunverra.com/a"]);
  });
});

describe("form controls", () => {
  it("toggles chips, appending in the order they are turned on", () => {
    expect(toggleChip(["b"], "a")).toEqual(["b", "a"]);
    expect(toggleChip(["b"], "b")).toEqual([]);
    const changes: string[][] = [];
    const { container } = render(
      <ChipGroup
        legend="Formati"
        values={["b"]}
        onChange={(values) => changes.push(values)}
        options={[
          { value: "a", label: "A" },
          { value: "b", label: "B" },
        ]}
      />,
    );
    const boxes = container.querySelectorAll("input");
    expect([...boxes].map((box) => box.checked)).toEqual([false, true]);
    click(boxes[0]!);
    click(boxes[1]!);
    expect(changes).toEqual([["b", "a"], []]);
  });

  it("shows a switch's state only as the parent passes it", () => {
    const changes: boolean[] = [];
    const { container } = render(<SwitchRow label="Offline" hint="Simula" checked={false} onChange={(on) => changes.push(on)} />);
    const button = container.querySelector('[role="switch"]')!;
    click(button);
    expect(changes).toEqual([true]);
    expect(button.getAttribute("aria-checked")).toBe("false");
    expect(document.getElementById(button.getAttribute("aria-labelledby")!)!.textContent).toBe("Offline");
    expect(document.getElementById(button.getAttribute("aria-describedby")!)!.textContent).toBe("Simula");
  });

  it("selects by value and describes the select with its hint", () => {
    const changes: string[] = [];
    const { container } = render(
      <SelectField
        label="Banda"
        hint="Vale per ogni download"
        value="5"
        onChange={(value) => changes.push(value)}
        options={[
          { value: "0", label: "Nessun limite" },
          { value: "5", label: "5 MB al secondo" },
        ]}
      />,
    );
    const select = container.querySelector("select")!;
    expect(select.value).toBe("5");
    expect(document.getElementById(select.getAttribute("aria-describedby")!)!.textContent).toBe("Vale per ogni download");
    act(() => {
      select.value = "0";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(changes).toEqual(["0"]);
  });

  it("offers a clear button only while the search has text", () => {
    function Search() {
      const [text, setText] = useState("eco");
      return <SearchField label="Cerca" value={text} onChange={setText} />;
    }
    const { container } = render(<Search />);
    const clear = container.querySelector(".dnv-search__clear")!;
    expect(clear.getAttribute("aria-label")).toBe("Cancella la ricerca");
    click(clear);
    expect(container.querySelector("input")!.value).toBe("");
    expect(container.querySelector(".dnv-search__clear")).toBeNull();
  });
});

describe("Tabs", () => {
  function Controlled({ initial }: { initial: string }) {
    const [value, setValue] = useState(initial);
    return (
      <Tabs
        label="Sezioni"
        value={value}
        onChange={setValue}
        tabs={["uno", "due", "tre"].map((id) => ({ id, label: id, panel: <p>{`pannello ${id}`}</p> }))}
      />
    );
  }
  const selected = (container: HTMLElement) => container.querySelector('[aria-selected="true"]')?.textContent ?? null;
  const press = (container: HTMLElement, key: string) => {
    const tab = container.querySelector<HTMLElement>('[role="tab"][tabindex="0"]') ?? container.querySelector<HTMLElement>('[role="tab"]')!;
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    act(() => void tab.dispatchEvent(event));
    return event.defaultPrevented;
  };

  it.each([
    ["ArrowLeft", "uno", "tre"],
    ["ArrowRight", "tre", "uno"],
    ["ArrowRight", "uno", "due"],
    ["Home", "tre", "uno"],
    ["End", "uno", "tre"],
  ])("%s from %s selects and focuses %s", (key, from, to) => {
    const { container } = render(<Controlled initial={from} />);
    expect(press(container, key)).toBe(true);
    expect(selected(container)).toBe(to);
    expect(document.activeElement?.textContent).toBe(to);
    expect(container.querySelector('[role="tabpanel"]:not([hidden])')!.textContent).toBe(`pannello ${to}`);
  });

  it("lets other keys through and shows nothing selected for an unknown value", () => {
    const { container } = render(<Controlled initial="nessuna" />);
    expect(selected(container)).toBeNull();
    expect(container.querySelectorAll('[role="tabpanel"]:not([hidden])')).toHaveLength(0);
    expect(press(container, "a")).toBe(false);
    expect(press(container, "ArrowRight")).toBe(true);
    expect(selected(container)).toBe("due");
  });
});

describe("VirtualGrid", () => {
  it("lays 10 items in 3 columns as 4 rows and renders at most those 10 cells", () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("dnv-vgrid__probe")) return { width: 260, height: 376, top: 0 } as DOMRect;
      return { width: 830, height: 2000, top: 0 } as DOMRect;
    });
    const items = Array.from({ length: 10 }, (_, i) => ({ id: `p${i}` }));
    const { container } = render(
      <VirtualGrid items={items} getKey={(item) => item.id} renderItem={(item) => item.id} label="Prodotti" />,
    );
    const list = container.querySelector<HTMLElement>(".dnv-vgrid__list")!;
    expect(list.getAttribute("aria-label")).toBe("Prodotti");
    expect(list.style.getPropertyValue("--dnv-vgrid-columns")).toBe("3");
    expect(list.style.getPropertyValue("--dnv-vgrid-rows")).toBe("4");
    const cells = [...container.querySelectorAll(".dnv-vgrid__cell")];
    expect(cells.length).toBeLessThanOrEqual(10);
    expect(cells.every((cell) => cell.getAttribute("aria-setsize") === "10")).toBe(true);
    expect(cells.map((cell) => cell.getAttribute("aria-posinset"))).toEqual(cells.map((_, i) => String(i + 1)));
  });

  it("places its rows by layout, so that a page entering with a transform shows its first rows at once", () => {
    // On screen the list is far below the window, as a scaled page puts it mid-animation;
    // its layout position is at the top.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("dnv-vgrid__probe")) return { width: 260, height: 376, top: 5000 } as DOMRect;
      return { width: 830, height: 2000, top: 5000 } as DOMRect;
    });
    const items = Array.from({ length: 30 }, (_, i) => ({ id: `p${i}` }));
    const { container } = render(
      <VirtualGrid items={items} getKey={(item) => item.id} renderItem={(item) => item.id} label="Prodotti" />,
    );
    expect(container.querySelectorAll(".dnv-vgrid__cell").length).toBeGreaterThan(0);
    expect(container.querySelector(".dnv-vgrid__cell")!.getAttribute("aria-posinset")).toBe("1");
  });

  it("keeps only the rows near the visible area of the window", () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("dnv-vgrid__probe")) return { width: 260, height: 376, top: 0 } as DOMRect;
      return { width: 830, height: 2000, top: 0 } as DOMRect;
    });
    const items = Array.from({ length: 90 }, (_, i) => ({ id: `p${i}` }));
    const { container } = render(
      <VirtualGrid items={items} getKey={(item) => item.id} renderItem={(item) => item.id} label="Prodotti" overscan={1} />,
    );
    // Rows of 376 pixels in a window 768 high scrolled to 4000: rows 10 to 12 are in view, one more each side.
    vi.spyOn(window, "scrollY", "get").mockReturnValue(4000);
    act(() => void window.dispatchEvent(new Event("scroll")));
    const positions = [...container.querySelectorAll(".dnv-vgrid__cell")].map((cell) => Number(cell.getAttribute("aria-posinset")));
    expect([positions[0], positions.at(-1)]).toEqual([28, 42]);
  });
});
