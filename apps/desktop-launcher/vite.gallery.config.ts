import { defineConfig, mergeConfig } from "vite";
import base from "./vite.config";

// The component gallery is a page built only for the browser tests; it never
// ships with the application.
export default mergeConfig(
  base,
  defineConfig({
    build: {
      outDir: "dist-gallery",
      rollupOptions: { input: "gallery.html", output: { assetFileNames: "assets/gallery-[hash][extname]" } },
    },
  }),
);
