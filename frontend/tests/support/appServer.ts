import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll } from "vitest";
import { launchChromium, type TestServer } from "./chromiumHarness";

// The production build of the front end, served the way the desktop host serves it: a path that
// names no file gets the page document, so every route loads the app.

const root = fileURLToPath(new URL("../..", import.meta.url));
const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
};

export async function buildApp(): Promise<{ dir: string; remove(): void }> {
  const dir = mkdtempSync(join(tmpdir(), "vellumorix-app-"));
  // Vitest runs with NODE_ENV "test", which would make Vite build React's development bundle.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({ root, mode: "production", logLevel: "silent", build: { outDir: dir, emptyOutDir: true } });
  } finally {
    process.env.NODE_ENV = nodeEnv;
  }
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export async function serveApp(dir: string): Promise<TestServer> {
  const requests: string[] = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent((request.url ?? "/").split("?")[0]);
    requests.push(path);
    const file = normalize(path).replace(/^(\.\.[/\\])+/, "");
    let body: Buffer;
    let type = TYPES[extname(file)] ?? "application/octet-stream";
    try {
      body = readFileSync(join(dir, file));
    } catch {
      body = readFileSync(join(dir, "index.html"));
      type = TYPES[".html"];
    }
    response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" }).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

export interface AppInChromium {
  origin: string;
  browser: Browser;
}

// For one test file: builds the app, serves it and starts Chromium before the file's tests, and
// closes them all after them. The fields are set once the tests run.
export function appInChromium(timeout: number): AppInChromium {
  const session = {} as AppInChromium;
  let app: Awaited<ReturnType<typeof buildApp>> | undefined;
  let server: TestServer | undefined;
  beforeAll(async () => {
    app = await buildApp();
    server = await serveApp(app.dir);
    session.origin = server.origin;
    session.browser = await launchChromium();
  }, timeout);
  afterAll(async () => {
    await session.browser?.close();
    await server?.close();
    app?.remove();
  });
  return session;
}
