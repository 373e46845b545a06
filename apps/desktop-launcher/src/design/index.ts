export * from "./appearance";
export * from "./motion";
export * from "./windowActivity";
