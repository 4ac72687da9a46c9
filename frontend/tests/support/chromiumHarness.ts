import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { chromium, type Browser } from "playwright-core";

// Serves the conversion core to headless Chromium the way the desktop host does: the page's own
// bundle plus the PDF renderer's module and worker under their fixed top-level names.

const require = createRequire(import.meta.url);

export interface TestServer {
  origin: string;
  requests: string[];
  close(): Promise<void>;
}

interface Route {
  type: string;
  body: string | Uint8Array;
}

export async function bundleTestPage(): Promise<string> {
  const result = await build({
    entryPoints: [fileURLToPath(new URL("./browserPageEntry.ts", import.meta.url))],
    bundle: true,
    format: "esm",
    platform: "browser",
    target: "es2022",
    write: false,
    logLevel: "silent",
    // The writer reaches for Node's file system only when it runs under Node.
    external: ["node:*"],
  });
  return result.outputFiles[0].text;
}

// The page module is served through a thin wrapper that records the options each document is
// opened with, then hands everything to the real renderer.
const RECORDING_RENDERER = `
import * as real from "/real-pdf.min.mjs";
export * from "/real-pdf.min.mjs";
globalThis.__pdfjsOpenOptions = [];
export function getDocument(options) {
  globalThis.__pdfjsOpenOptions.push(Object.fromEntries(Object.entries(options).map(([k, v]) => [k, k === "data" ? "bytes" : v])));
  return real.getDocument(options);
}
`;

export function rendererRoutes(): Record<string, Route> {
  const js = "text/javascript";
  return {
    "/pdf.min.mjs": { type: js, body: RECORDING_RENDERER },
    "/real-pdf.min.mjs": { type: js, body: readFileSync(require.resolve("pdfjs-dist/build/pdf.min.mjs")) },
    "/pdf.worker.min.mjs": { type: js, body: readFileSync(require.resolve("pdfjs-dist/build/pdf.worker.min.mjs")) },
  };
}

export async function startTestServer(bundle: string, extraRoutes: Record<string, Route>): Promise<TestServer> {
  const routes: Record<string, Route> = {
    "/": {
      type: "text/html",
      body: '<!doctype html><meta charset="utf-8"><script type="module" src="/page.js"></script>',
    },
    "/page.js": { type: "text/javascript", body: bundle },
    ...extraRoutes,
  };
  const requests: string[] = [];
  const server: Server = createServer((request, response) => {
    const path = (request.url ?? "/").split("?")[0];
    requests.push(path);
    const route = routes[path];
    if (!route) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": route.type, "Cache-Control": "no-store" }).end(route.body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking"],
    timeout: 30_000,
  });
}
