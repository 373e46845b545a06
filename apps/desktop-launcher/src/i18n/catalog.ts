import { createTranslator, DEFAULT_LOCALE, type Messages, type Translator } from "./format";
import { BASE_MESSAGES } from "./messages/base";
import { LAUNCHER_MESSAGES } from "./messages/launcher";

export { BASE_MESSAGES, LAUNCHER_MESSAGES };

/** A translator over the shared texts with `messages` laid over them. */
export function createCatalogTranslator(messages: Messages, locale: string = DEFAULT_LOCALE): Translator {
  return createTranslator({ ...BASE_MESSAGES, ...messages }, locale);
}
