import { defineConfig } from "vite";

// The native shell embeds exactly three files (the page, one script, one
// stylesheet) and serves them under a policy that allows scripts and styles
// only from the application itself: nothing may be inlined, split or copied
// from a public folder.
export default defineConfig({
  publicDir: false,
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rollupOptions: {
      output: { assetFileNames: "assets/index-[hash][extname]" },
    },
  },
});
