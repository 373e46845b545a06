export * from "./query";
export * from "./LauncherProvider";
