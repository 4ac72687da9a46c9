import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

const require = createRequire(import.meta.url);

// The PDF renderer is loaded on demand from two fixed top-level files, so its
// module and worker are shipped as they are rather than bundled.
function pdfRendererAssets(): Plugin {
  const files = {
    "pdf.min.mjs": "pdfjs-dist/build/pdf.min.mjs",
    "pdf.worker.min.mjs": "pdfjs-dist/build/pdf.worker.min.mjs",
  };
  return {
    name: "vellumorix-pdf-renderer-assets",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = req.url?.replace(/^\//, "").split("?")[0] ?? "";
        const source = files[name as keyof typeof files];
        if (!source) return next();
        res.setHeader("Content-Type", "text/javascript");
        res.end(readFileSync(require.resolve(source)));
      });
    },
    generateBundle() {
      for (const [fileName, source] of Object.entries(files)) {
        this.emitFile({ type: "asset", fileName, source: readFileSync(require.resolve(source)) });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), pdfRendererAssets()],
  server: { port: 1422, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022" },
});
