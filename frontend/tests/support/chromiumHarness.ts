import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { chromium, type Browser } from "playwright-core";
import { pdfRendererFiles } from "../../pdfRendererFiles";

// Serves the conversion core to headless Chromium the way the desktop host does: the page's own
// bundle plus the PDF renderer's files under their fixed top-level addresses.

export interface TestServer {
  origin: string;
  requests: string[];
  close(): Promise<void>;
}

export interface Route {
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
// opened with and how often a loading task is destroyed (a test may make destroying fail), then
// hands everything to the real renderer.
const RECORDING_RENDERER = `
import * as real from "/real-pdf.min.mjs";
export * from "/real-pdf.min.mjs";
globalThis.__pdfjsOpenOptions = [];
globalThis.__pdfjsDestroyed = 0;
globalThis.__pdfjsFailDestroy = false;
export function getDocument(options) {
  globalThis.__pdfjsOpenOptions.push(Object.fromEntries(Object.entries(options).map(([k, v]) => [k, k === "data" ? "bytes" : v])));
  const task = real.getDocument(options);
  const destroy = task.destroy.bind(task);
  task.destroy = async () => {
    globalThis.__pdfjsDestroyed++;
    await destroy();
    if (globalThis.__pdfjsFailDestroy) throw new Error("the worker is gone");
  };
  return task;
}
`;

export function rendererRoutes(): Record<string, Route> {
  const routes: Record<string, Route> = { "/pdf.min.mjs": { type: "text/javascript", body: RECORDING_RENDERER } };
  for (const [path, file] of Object.entries(pdfRendererFiles())) {
    const served = path === "/pdf.min.mjs" ? "/real-pdf.min.mjs" : path;
    routes[served] = {
      type: path.endsWith(".mjs") ? "text/javascript" : "application/octet-stream",
      body: readFileSync(file),
    };
  }
  return routes;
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
