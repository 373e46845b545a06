// The arithmetic of the virtual grid: how many cells fit in a row, and which
// rows are near enough to the viewport to be in the document.

export interface RowWindow {
  first: number;
  end: number;
}

export const INITIAL_ROW_WINDOW: RowWindow = Object.freeze({ first: 0, end: 3 });

export function gridColumns(width: number, gap: number, cellWidth: number): number {
  if (!(cellWidth > 0)) return 1;
  return Math.max(1, Math.floor((width + gap) / (cellWidth + gap)));
}

export function gridRows(count: number, columns: number): number {
  return Math.ceil(count / columns);
}

/**
 * Rows [first, end) that intersect the scroll root's viewport, widened by
 * `overscan` rows on each side. `top` is the list's top edge relative to the
 * viewport's top. Null when the stride is unknown (nothing measured yet).
 */
export function rowWindow(top: number, height: number, stride: number, rows: number, overscan: number): RowWindow | null {
  if (!(stride > 0)) return null;
  // A list scrolled wholly out of view renders no rows, and never shifts its
  // rows below its own reserved height (that would lengthen the page at every scroll).
  const first = Math.min(rows, Math.max(0, Math.floor(-top / stride) - overscan));
  const end = Math.max(first, Math.min(rows, Math.ceil((height - top) / stride) + overscan));
  return { first, end };
}

/** The item indices [start, stop) that a row window renders. */
export function windowItems(window: RowWindow, columns: number, count: number): { start: number; stop: number } {
  const start = Math.min(count, window.first * columns);
  return { start, stop: Math.max(start, Math.min(count, window.end * columns)) };
}
