// The icon set: shapes on a 24 by 24 grid, stroked in the current text colour.
// The dots of "warning", "error" and "info" are zero-length lines that the
// round caps draw as dots.

export type IconShape =
  | { kind: "path"; d: string }
  | { kind: "circle"; cx: number; cy: number; r: number }
  | { kind: "line"; x1: number; y1: number; x2: number; y2: number }
  | { kind: "polyline"; points: string }
  | { kind: "polygon"; points: string }
  | { kind: "rect"; x: number; y: number; width: number; height: number; rx: number };

const path = (d: string): IconShape => ({ kind: "path", d });
const circle = (cx: number, cy: number, r: number): IconShape => ({ kind: "circle", cx, cy, r });
const line = (x1: number, y1: number, x2: number, y2: number): IconShape => ({ kind: "line", x1, y1, x2, y2 });
const polyline = (points: string): IconShape => ({ kind: "polyline", points });
const polygon = (points: string): IconShape => ({ kind: "polygon", points });
const rect = (x: number, y: number, width: number, height: number, rx: number): IconShape => ({
  kind: "rect",
  x,
  y,
  width,
  height,
  rx,
});
const ring = circle(12, 12, 9);

export const ICONS = {
  check: [polyline("5 12 10 17 19 7")],
  "check-circle": [ring, polyline("8 12 11 15 16 9")],
  "update-circle": [ring, line(12, 16, 12, 8), polyline("8 11 12 7 16 11")],
  download: [line(12, 4, 12, 15), polyline("7 10 12 15 17 10"), line(5, 20, 19, 20)],
  pause: [rect(7, 5, 3, 14, 1), rect(14, 5, 3, 14, 1)],
  play: [polygon("8 5 19 12 8 19")],
  refresh: [path("M20 12a8 8 0 1 1-2.34-5.66"), polyline("20 4 20 9 15 9")],
  close: [line(6, 6, 18, 18), line(18, 6, 6, 18)],
  warning: [path("M12 3 22 20H2Z"), line(12, 9, 12, 13), line(12, 16.5, 12, 16.6)],
  error: [ring, line(12, 7, 12, 13), line(12, 16.5, 12, 16.6)],
  info: [ring, line(12, 11, 12, 17), line(12, 7.5, 12, 7.6)],
  lock: [rect(5, 11, 14, 10, 2), path("M8 11V8a4 4 0 0 1 8 0v3")],
  clock: [ring, polyline("12 7 12 12 15 14")],
  ban: [ring, line(5.6, 5.6, 18.4, 18.4)],
  "external-link": [
    path("M14 4h6v6"),
    line(20, 4, 11, 13),
    path("M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"),
  ],
  search: [circle(11, 11, 6), line(15.5, 15.5, 20, 20)],
  home: [path("M4 11 12 4l8 7"), path("M6 10v10h12V10")],
  grid: [rect(4, 4, 7, 7, 1), rect(13, 4, 7, 7, 1), rect(4, 13, 7, 7, 1), rect(13, 13, 7, 7, 1)],
  library: [rect(4, 4, 4, 16, 1), rect(10, 4, 4, 16, 1), path("m16.5 5 3.5 1-3 14-3.5-1")],
  settings: [
    circle(12, 12, 3.5),
    line(12, 2.5, 12, 5.5),
    line(12, 18.5, 12, 21.5),
    line(2.5, 12, 5.5, 12),
    line(18.5, 12, 21.5, 12),
    line(5.3, 5.3, 7.4, 7.4),
    line(16.6, 16.6, 18.7, 18.7),
    line(5.3, 18.7, 7.4, 16.6),
    line(16.6, 7.4, 18.7, 5.3),
  ],
  user: [circle(12, 8, 4), path("M4 21c1.5-4 4.5-6 8-6s6.5 2 8 6")],
  "sign-in": [line(3, 12, 15, 12), polyline("11 8 15 12 11 16"), path("M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4")],
  "sign-out": [path("M10 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h4"), line(9, 12, 21, 12), polyline("17 8 21 12 17 16")],
  "chevron-left": [polyline("15 5 8 12 15 19")],
  "chevron-right": [polyline("9 5 16 12 9 19")],
  "chevron-down": [polyline("5 9 12 16 19 9")],
  offline: [path("M7 18h10a4 4 0 0 0 .5-8 6 6 0 0 0-11-1.5A4.5 4.5 0 0 0 7 18Z"), line(3, 3, 21, 21)],
  bundle: [path("M12 3 20 7.5v9L12 21l-8-4.5v-9Z"), polyline("4 7.5 12 12 20 7.5"), line(12, 12, 12, 21)],
  star: [polygon("12 3 14.6 8.9 21 9.3 16 13.5 17.6 20 12 16.5 6.4 20 8 13.5 3 9.3 9.4 8.9")],
  flask: [path("M9 3h6M10 3v6l-5 9a2 2 0 0 0 1.7 3h10.6a2 2 0 0 0 1.7-3l-5-9V3")],
  gift: [rect(4, 10, 16, 10, 1), rect(3, 7, 18, 3, 1), line(12, 7, 12, 20), path("M12 7c-2-3-6-3-6 0M12 7c2-3 6-3 6 0")],
  archive: [rect(3, 4, 18, 4, 1), path("M5 8v11h14V8"), line(10, 12, 14, 12)],
  program: [rect(3, 5, 18, 14, 2), line(3, 9, 21, 9)],
  shield: [path("M12 3 19 6v6c0 4-3 7.5-7 9-4-1.5-7-5-7-9V6Z")],
  trash: [polyline("4 7 20 7"), path("m6 7 1 13h10l1-13"), path("M9 7V4h6v3")],
  eye: [path("M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12Z"), circle(12, 12, 3)],
} satisfies Record<string, readonly IconShape[]>;

export type IconName = keyof typeof ICONS;
