export * from "./appearance";
export * from "./motion";
