export * from "./format";
export * from "./catalog";
export * from "./keys";
export { I18nProvider, useI18n } from "./I18nProvider";
