// The production bundle's size: every script and stylesheet under dist/assets,
// raw and after gzip (level 9) and Brotli (quality 11), the compressions a
// web server would apply at their strongest. Run after `npm run build`.
import { readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const assets = fileURLToPath(new URL("../dist/assets", import.meta.url));

const names = (await readdir(assets).catch(() => [])).filter((name) => /\.(js|css)$/.test(name)).sort();
if (names.length === 0) {
  console.error(`no scripts or stylesheets in ${assets}: run "npm run build" first`);
  process.exit(1);
}

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const rows = [];
for (const name of names) {
  const body = await readFile(join(assets, name));
  rows.push({
    name,
    raw: body.length,
    gzip: gzipSync(body, { level: 9 }).length,
    brotli: brotliCompressSync(body, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: body.length },
    }).length,
  });
}
const total = { name: "total", raw: 0, gzip: 0, brotli: 0 };
for (const row of rows) for (const key of ["raw", "gzip", "brotli"]) total[key] += row[key];
rows.push(total);

const width = Math.max(...rows.map((row) => row.name.length));
console.log(`${"file".padEnd(width)}  ${"raw".padStart(20)}  ${"gzip -9".padStart(20)}  ${"brotli q11".padStart(20)}`);
for (const row of rows) {
  const cell = (bytes) => `${bytes} B (${kib(bytes)})`.padStart(20);
  console.log(`${row.name.padEnd(width)}  ${cell(row.raw)}  ${cell(row.gzip)}  ${cell(row.brotli)}`);
}
