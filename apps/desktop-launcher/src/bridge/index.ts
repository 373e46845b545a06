export * from "./records";
export * from "./errors";
export * from "./commands";
