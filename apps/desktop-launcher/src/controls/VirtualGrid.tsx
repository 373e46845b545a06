import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { gridColumns, gridRows, INITIAL_ROW_WINDOW, rowWindow, windowItems, type RowWindow } from "./grid";

interface Measure {
  cellWidth: number;
  cellHeight: number;
  gap: number;
  width: number;
}

function measure(probe: HTMLElement, list: HTMLElement): Measure {
  const cell = probe.getBoundingClientRect();
  const gap = Number.parseFloat(getComputedStyle(list).rowGap);
  return {
    cellWidth: cell.width,
    cellHeight: cell.height,
    gap: Number.isFinite(gap) ? gap : 0,
    width: list.getBoundingClientRect().width,
  };
}

function sameMeasure(current: Measure | null, next: Measure): Measure {
  if (current === null) return next;
  const same =
    current.cellWidth === next.cellWidth &&
    current.cellHeight === next.cellHeight &&
    current.gap === next.gap &&
    current.width === next.width;
  return same ? current : next;
}

/**
 * The element's top edge below the document's top in layout, which neither
 * scrolling nor a transform moves: a page that enters with a scale shifts a
 * tall list by hundreds of pixels on screen while it animates, but not here.
 */
function layoutTop(element: HTMLElement): number {
  let top = 0;
  for (let node: Element | null = element; node instanceof HTMLElement; node = node.offsetParent) top += node.offsetTop;
  return top;
}

/** The nearest scrolling ancestor marked as such (the frame's main area), else null for the window. */
function scrollRootOf(list: HTMLElement): HTMLElement | null {
  return list.closest<HTMLElement>("[data-scroll-root]");
}

/**
 * A grid of cards that keeps only the rows in view, plus `overscan` rows above
 * and below, in the document; the list reserves the height of all rows.
 */
export function VirtualGrid<Item>({
  items,
  getKey,
  renderItem,
  label,
  overscan = 2,
}: {
  items: readonly Item[];
  getKey: (item: Item) => string;
  renderItem: (item: Item) => ReactNode;
  label: string;
  overscan?: number;
}) {
  const probeRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const [size, setSize] = useState<Measure | null>(null);
  const [rowsInView, setRowsInView] = useState<RowWindow>(INITIAL_ROW_WINDOW);

  const columns = size === null ? 1 : gridColumns(size.width, size.gap, size.cellWidth);
  const rows = gridRows(items.length, columns);

  useLayoutEffect(() => {
    const probe = probeRef.current;
    const list = listRef.current;
    if (probe === null || list === null) return undefined;
    // The list's content box changes with every shift of the rendered rows;
    // only a change of the measures is worth another render.
    const update = () => setSize((current) => sameMeasure(current, measure(probe, list)));
    update();
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(update);
    observer.observe(list);
    return () => observer.disconnect();
  }, []);

  const recompute = useCallback(() => {
    const list = listRef.current;
    if (list === null || size === null) return;
    const root = scrollRootOf(list);
    const top =
      root === null
        ? layoutTop(list) - window.scrollY
        : layoutTop(list) - layoutTop(root) - root.clientTop - root.scrollTop;
    const height = root === null ? window.innerHeight : root.clientHeight;
    const next = rowWindow(top, height, size.cellHeight + size.gap, rows, overscan);
    if (next === null) return;
    setRowsInView((current) => (current.first === next.first && current.end === next.end ? current : next));
  }, [size, rows, overscan]);

  useLayoutEffect(recompute, [recompute]);

  useEffect(() => {
    const list = listRef.current;
    if (list === null) return undefined;
    const root = scrollRootOf(list) ?? window;
    root.addEventListener("scroll", recompute, { passive: true });
    window.addEventListener("resize", recompute, { passive: true });
    return () => {
      root.removeEventListener("scroll", recompute);
      window.removeEventListener("resize", recompute);
    };
  }, [recompute]);

  const { start, stop } = windowItems(rowsInView, columns, items.length);
  const style = {
    "--dnv-vgrid-columns": String(columns),
    "--dnv-vgrid-rows": String(rows),
    "--dnv-vgrid-first": String(Math.min(rowsInView.first, rows)),
  } as CSSProperties;
  return (
    <div className="dnv-vgrid">
      <div className="dnv-vgrid__probe" ref={probeRef} aria-hidden="true" />
      <ul className="dnv-vgrid__list" ref={listRef} aria-label={label} style={style}>
        {items.slice(start, stop).map((item, offset) => (
          <li className="dnv-vgrid__cell" key={getKey(item)} aria-setsize={items.length} aria-posinset={start + offset + 1}>
            {renderItem(item)}
          </li>
        ))}
      </ul>
    </div>
  );
}
