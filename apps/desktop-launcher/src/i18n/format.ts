// The message formatter: a small syntax with named placeholders and plural
// forms, rendered with the locale services of the web view.

export const DEFAULT_LOCALE = "it-IT";
export const PLURAL_CATEGORIES = ["zero", "one", "two", "few", "many", "other"] as const;
export const BYTE_UNITS = ["byte", "kilobyte", "megabyte", "gigabyte", "terabyte"] as const;

export type MessagePart =
  | { kind: "text"; text: string }
  | { kind: "param"; name: string }
  | { kind: "count" }
  | { kind: "plural"; name: string; branches: Map<string, MessagePart[]> };

export type Messages = Readonly<Record<string, string>>;
export type MessageParams = Readonly<Record<string, unknown>>;

export class MessageSyntaxError extends Error {
  override readonly name = "MessageSyntaxError";
  readonly source: string;
  readonly detail: string;

  constructor(source: string, detail: string) {
    super(`${detail} in message: ${source}`);
    this.source = source;
    this.detail = detail;
  }
}

const PARAMETER_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;
const EXACT_SELECTOR = /^=[0-9]+$/;
const CATEGORY_NAMES: ReadonlySet<string> = new Set(PLURAL_CATEGORIES);

function isPluralSelector(selector: string): boolean {
  return CATEGORY_NAMES.has(selector) || EXACT_SELECTOR.test(selector);
}

/** Parses a whole message; throws `MessageSyntaxError` when it is malformed. */
export function parseMessage(source: string): MessagePart[] {
  return new MessageParser(source).parseTopLevel();
}

class MessageParser {
  private pos = 0;

  constructor(private readonly source: string) {}

  parseTopLevel(): MessagePart[] {
    return this.parseSequence(false);
  }

  private fail(detail: string): never {
    throw new MessageSyntaxError(this.source, detail);
  }

  // Parses up to the end of the text (top level) or up to the "}" that closes
  // the current branch, which it consumes.
  private parseSequence(inBranch: boolean): MessagePart[] {
    const parts: MessagePart[] = [];
    let text = "";
    const closeText = () => {
      if (text !== "") parts.push({ kind: "text", text });
      text = "";
    };
    const src = this.source;
    while (this.pos < src.length) {
      const ch = src[this.pos]!;
      if (ch === "}") {
        if (!inBranch) this.fail(`unexpected '}' at ${this.pos}`);
        this.pos += 1;
        closeText();
        return parts;
      }
      if (ch === "#" && inBranch) {
        closeText();
        parts.push({ kind: "count" });
        this.pos += 1;
        continue;
      }
      if (ch === "{") {
        closeText();
        parts.push(this.parseArgument());
        continue;
      }
      text += ch;
      this.pos += 1;
    }
    if (inBranch) this.fail("missing closing brace");
    closeText();
    return parts;
  }

  private parseArgument(): MessagePart {
    const src = this.source;
    const open = this.pos;
    const close = src.indexOf("}", open);
    const comma = src.indexOf(",", open);
    if (close === -1) this.fail(`unclosed '{' at ${open}`);
    if (comma === -1 || comma > close) {
      const name = src.slice(open + 1, close).trim();
      if (!PARAMETER_NAME.test(name)) this.fail(`bad parameter name '${name}'`);
      this.pos = close + 1;
      return { kind: "param", name };
    }
    const name = src.slice(open + 1, comma).trim();
    const typeEnd = src.indexOf(",", comma + 1);
    const type = typeEnd === -1 ? "" : src.slice(comma + 1, typeEnd).trim();
    if (type !== "plural") this.fail(`unsupported argument type '${type}'`);
    this.pos = typeEnd + 1;
    return { kind: "plural", name, branches: this.parseBranches(name) };
  }

  private parseBranches(name: string): Map<string, MessagePart[]> {
    const src = this.source;
    const branches = new Map<string, MessagePart[]>();
    for (;;) {
      while (this.pos < src.length && /\s/.test(src[this.pos]!)) this.pos += 1;
      if (src[this.pos] === "}") {
        this.pos += 1;
        break;
      }
      const braceAt = src.indexOf("{", this.pos);
      if (braceAt === -1) this.fail(`plural '${name}' is not closed`);
      const selector = src.slice(this.pos, braceAt).trim();
      if (!isPluralSelector(selector)) this.fail(`bad plural selector '${selector}'`);
      this.pos = braceAt + 1;
      branches.set(selector, this.parseSequence(true));
    }
    if (!branches.has("other")) this.fail(`plural '${name}' needs an 'other' branch`);
    return branches;
  }
}

export interface Translator {
  readonly locale: string;
  has(key: string): boolean;
  t(key: string, params?: MessageParams): string;
  number(value: number, options?: Intl.NumberFormatOptions): string;
  bytes(value: number): string;
  dateTime(value: string | number, options?: Intl.DateTimeFormatOptions): string;
  date(value: string | number): string;
}

/**
 * Only the parameters object's own members count: "{constructor}" or
 * "{toString}" must not find what every object inherits.
 */
function ownParam(params: MessageParams, name: string): unknown {
  return Object.hasOwn(params, name) ? params[name] : undefined;
}

function pluralNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string") return Number(value);
  if (value === null) return 0;
  return Number.NaN;
}

export function createTranslator(messages: Messages, locale: string, timeZone?: string): Translator {
  const table = new Map(Object.entries(messages));
  const parsed = new Map<string, MessagePart[]>();
  const placeholderFormat = new Intl.NumberFormat(locale);
  const pluralRules = new Intl.PluralRules(locale);
  const zone: Intl.DateTimeFormatOptions = timeZone === undefined ? {} : { timeZone };
  // Building an Intl formatter costs far more than formatting with one, and
  // screens format on every poll: one formatter per distinct set of options.
  const numberFormats = new Map<string, Intl.NumberFormat>();
  const dateFormats = new Map<string, Intl.DateTimeFormat>();
  const numberFormat = (options?: Intl.NumberFormatOptions): Intl.NumberFormat => {
    const key = options === undefined ? "" : JSON.stringify(options);
    let format = numberFormats.get(key);
    if (format === undefined) {
      format = new Intl.NumberFormat(locale, options);
      numberFormats.set(key, format);
    }
    return format;
  };
  const dateFormat = (options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat => {
    const key = JSON.stringify(options);
    let format = dateFormats.get(key);
    if (format === undefined) {
      format = new Intl.DateTimeFormat(locale, { ...options, ...zone });
      dateFormats.set(key, format);
    }
    return format;
  };

  const parsedMessage = (key: string, source: string): MessagePart[] => {
    let parts = parsed.get(key);
    if (parts === undefined) {
      // Only a successful parse is kept: a bad message fails on every call.
      parts = parseMessage(source);
      parsed.set(key, parts);
    }
    return parts;
  };

  const renderParam = (name: string, params: MessageParams): string => {
    const value = ownParam(params, name);
    if (value === undefined) return `{${name}}`;
    if (value === null) return "";
    if (typeof value === "number") return placeholderFormat.format(value);
    return String(value);
  };

  const render = (parts: readonly MessagePart[], params: MessageParams, count: number): string => {
    let out = "";
    for (const part of parts) {
      switch (part.kind) {
        case "text":
          out += part.text;
          break;
        case "count":
          out += placeholderFormat.format(count);
          break;
        case "param":
          out += renderParam(part.name, params);
          break;
        case "plural": {
          const n = pluralNumber(ownParam(params, part.name));
          if (!Number.isFinite(n)) {
            out += `{${part.name}}`;
            break;
          }
          const branch =
            part.branches.get(`=${n}`) ?? part.branches.get(pluralRules.select(n)) ?? part.branches.get("other")!;
          out += render(branch, params, n);
          break;
        }
      }
    }
    return out;
  };

  const dateTime = (value: string | number, options?: Intl.DateTimeFormatOptions): string => {
    const base = options ?? { dateStyle: "medium", timeStyle: "short" };
    return dateFormat(base).format(new Date(value));
  };

  return {
    locale,
    has: (key) => table.has(key),
    t(key, params = {}) {
      const source = table.get(key);
      if (source === undefined) return key;
      return render(parsedMessage(key, source), params, Number.NaN);
    },
    number: (value, options) => numberFormat(options).format(value),
    bytes(value) {
      let unit = 0;
      let scaled = value;
      while (scaled >= 1000 && unit < BYTE_UNITS.length - 1) {
        scaled /= 1000;
        unit += 1;
      }
      return numberFormat({
        style: "unit",
        unit: BYTE_UNITS[unit],
        unitDisplay: "short",
        maximumFractionDigits: unit === 0 ? 0 : 1,
      }).format(scaled);
    },
    dateTime,
    date: (value) => dateTime(value, { dateStyle: "medium" }),
  };
}
