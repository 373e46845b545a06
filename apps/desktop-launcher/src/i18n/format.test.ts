import { describe, expect, it } from "vitest";
import { createTranslator, MessageSyntaxError, parseMessage } from "./format";

const RESULTS = "{count, plural, =0 {Nessun prodotto} one {# prodotto} other {# prodotti}}";

const translator = createTranslator(
  {
    results: RESULTS,
    version: "Versione {version} · build {channel}",
    hash: "Voto #1 di {name}",
    spaced: "Ciao { name }!",
    nested: "{n, plural, one {un file{m, plural, =0 {} other { in # cartelle}}} other {# file}}",
    categories: "{n, plural, few {pochi} other {altri}}",
    bad: "{x",
    inherited: "{constructor} {toString} {__proto__}",
    pluralInherited: "{valueOf, plural, one {uno} other {altri}}",
  },
  "it-IT",
  "UTC",
);

describe("t", () => {
  it.each([
    ["results", { count: 0 }, "Nessun prodotto"],
    ["results", { count: 1 }, "1 prodotto"],
    ["results", { count: 2 }, "2 prodotti"],
    ["results", { count: 12345 }, "12.345 prodotti"],
    ["results", { count: "3" }, "3 prodotti"],
    ["results", { count: null }, "Nessun prodotto"],
    ["results", {}, "{count}"],
    ["results", { count: "molti" }, "{count}"],
    ["version", { version: "1.0.1" }, "Versione 1.0.1 · build {channel}"],
    ["version", { version: 12345.5, channel: null }, "Versione 12.345,5 · build "],
    ["hash", { name: "Ada" }, "Voto #1 di Ada"],
    ["spaced", { name: "Ada" }, "Ciao Ada!"],
    ["nested", { n: 1, m: 3 }, "un file in 3 cartelle"],
    ["nested", { n: 1, m: 0 }, "un file"],
    ["nested", { n: 7 }, "7 file"],
    // Italian has no "few" category: the branch is never chosen.
    ["categories", { n: 3 }, "altri"],
    // Only the object's own members are parameters.
    ["inherited", {}, "{constructor} {toString} {__proto__}"],
    ["inherited", { toString: "t" }, "{constructor} t {__proto__}"],
    ["pluralInherited", {}, "{valueOf}"],
  ])("%s with %j gives %j", (key, params, expected) => {
    expect(translator.t(key, params)).toBe(expected);
  });

  it("returns the key of a missing entry, also for names inherited by every object", () => {
    expect(translator.t("error.nope")).toBe("error.nope");
    expect(translator.has("error.nope")).toBe(false);
    expect(translator.t("constructor")).toBe("constructor");
    expect(translator.has("toString")).toBe(false);
    expect(translator.has("results")).toBe(true);
  });

  it("fails on every call for a bad message", () => {
    expect(() => translator.t("bad")).toThrow(MessageSyntaxError);
    expect(() => translator.t("bad")).toThrow("unclosed '{' at 0 in message: {x");
  });
});

describe("parseMessage", () => {
  it.each([
    ["{a", "unclosed '{' at 0"],
    ["a}", "unexpected '}' at 1"],
    ["{count, select, a {x} other {y}}", "unsupported argument type 'select'"],
    ["{a,b}", "unsupported argument type ''"],
    ["{n, plural, one {x}}", "plural 'n' needs an 'other' branch"],
    ["{n, plural, lots {x} other {y}}", "bad plural selector 'lots'"],
    ["{n, plural, =1.5 {x} other {y}}", "bad plural selector '=1.5'"],
    ["{n, plural, other", "unclosed '{' at 0"],
    ["{n, plural, other {x}", "plural 'n' is not closed"],
    ["{n, plural, other {a {b}", "missing closing brace"],
    ["{1abc}", "bad parameter name '1abc'"],
    ["{}", "bad parameter name ''"],
  ])("%j fails with %j", (source, detail) => {
    let caught: unknown;
    try {
      parseMessage(source);
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(MessageSyntaxError);
    const error = caught as MessageSyntaxError;
    expect(error.name).toBe("MessageSyntaxError");
    expect(error.detail).toBe(detail);
    expect(error.source).toBe(source);
    expect(error.message).toBe(`${detail} in message: ${source}`);
  });

  it("builds text, parameters, counts and plurals; a repeated selector replaces the earlier branch", () => {
    const parts = parseMessage("a {x} {n, plural, =0 {zero} other {# b} other {# c}}#");
    expect(parts.map((p) => p.kind)).toEqual(["text", "param", "text", "plural", "text"]);
    const plural = parts[3];
    if (plural?.kind !== "plural") throw new Error("expected a plural");
    expect([...plural.branches.keys()]).toEqual(["=0", "other"]);
    expect(plural.branches.get("other")).toEqual([{ kind: "count" }, { kind: "text", text: " c" }]);
    expect(parts[4]).toEqual({ kind: "text", text: "#" });
  });
});

describe("formats", () => {
  it.each([
    [0, "0 byte"],
    [999, "999 byte"],
    [1000, "1 kB"],
    [1_500_000, "1,5 MB"],
    [2_000_000_000, "2 GB"],
    [1_500_000 * 1e12, "1.500.000 TB"],
  ])("bytes(%d) is %j", (value, expected) => {
    expect(translator.bytes(value).replace(/\u00a0/g, " ")).toBe(expected);
  });

  it("formats numbers, dates and date-times in Italian in the translator's zone", () => {
    expect(translator.number(0.25, { style: "percent" })).toBe("25%");
    expect(translator.date("2026-10-23T12:00:00Z")).toBe("23 ott 2026");
    expect(translator.dateTime("2026-10-23T12:00:00Z")).toBe("23 ott 2026, 12:00");
    expect(translator.dateTime(Date.UTC(2026, 0, 2, 3, 4), { timeStyle: "short" })).toBe("03:04");
    const rome = createTranslator({}, "it-IT", "Europe/Rome");
    expect(rome.dateTime("2026-10-23T12:00:00Z", { timeStyle: "short" })).toBe("14:00");
  });
});
