export * from "./fields";
export * from "./data";
export * from "./RichText";
export * from "./ProgressBar";
export * from "./art";
export * from "./grid";
export { VirtualGrid } from "./VirtualGrid";
