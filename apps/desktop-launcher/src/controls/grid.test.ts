import { describe, expect, it } from "vitest";
import { gridColumns, gridRows, rowWindow, windowItems } from "./grid";

describe("virtual grid arithmetic", () => {
  it.each([
    // width, gap, cell width -> columns
    [1000, 16, 260, 3],
    [812, 16, 260, 3],
    [811, 16, 260, 2],
    [200, 16, 260, 1],
    [1000, 16, 0, 1],
    [1000, 16, Number.NaN, 1],
  ])("width %d, gap %d, cell %d fits %d columns", (width, gap, cell, columns) => {
    expect(gridColumns(width, gap, cell)).toBe(columns);
  });

  it("counts rows, rounding up", () => {
    expect(gridRows(10, 3)).toBe(4);
    expect(gridRows(1016, 3)).toBe(339);
    expect(gridRows(0, 3)).toBe(0);
  });

  it.each([
    // top, height, stride, rows, overscan -> window
    ["list at the top", 0, 800, 392, 339, 1, { first: 0, end: 4 }],
    ["scrolled by three rows", -1176, 800, 392, 339, 1, { first: 2, end: 7 }],
    ["list below the fold", 300, 800, 392, 339, 2, { first: 0, end: 4 }],
    ["near the end", -132000, 800, 392, 339, 1, { first: 335, end: 339 }],
    ["list scrolled wholly above", -200000, 800, 392, 339, 1, { first: 339, end: 339 }],
    ["list wholly below", 5000, 800, 392, 339, 1, { first: 0, end: 0 }],
  ])("%s", (_name, top, height, stride, rows, overscan, expected) => {
    expect(rowWindow(top, height, stride, rows, overscan)).toEqual(expected);
  });

  it("changes nothing before the stride is known", () => {
    expect(rowWindow(0, 800, 0, 10, 1)).toBeNull();
    expect(rowWindow(0, 800, Number.NaN, 10, 1)).toBeNull();
  });

  it("renders the items of the window's rows", () => {
    expect(windowItems({ first: 0, end: 3 }, 3, 10)).toEqual({ start: 0, stop: 9 });
    expect(windowItems({ first: 2, end: 7 }, 3, 10)).toEqual({ start: 6, stop: 10 });
    expect(windowItems({ first: 339, end: 339 }, 3, 1016)).toEqual({ start: 1016, stop: 1016 });
  });
});
