export * from "./frames";
export * from "./spring";
export * from "./navPill";
export * from "./press";
export * from "./tilt";
export * from "./glassLights";
export * from "./refraction";
export { useGlassEffects } from "./useGlassEffects";
export { Glass, type GlassProps } from "./Glass";
