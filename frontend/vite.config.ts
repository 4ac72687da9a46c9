import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { pdfRendererFiles } from "./pdfRendererFiles";

// The PDF renderer is loaded on demand from fixed top-level addresses, so its module, worker,
// character maps and standard fonts are shipped as they are rather than bundled.
function pdfRendererAssets(): Plugin {
  const files = pdfRendererFiles();
  return {
    name: "vellumorix-pdf-renderer-assets",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = req.url?.split("?")[0] ?? "";
        const source = files[path];
        if (!source) return next();
        res.setHeader("Content-Type", path.endsWith(".mjs") ? "text/javascript" : "application/octet-stream");
        res.end(readFileSync(source));
      });
    },
    generateBundle() {
      for (const [path, source] of Object.entries(files)) {
        this.emitFile({ type: "asset", fileName: path.slice(1), source: readFileSync(source) });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), pdfRendererAssets()],
  server: { port: 1422, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022" },
});
