import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { appInChromium } from "./support/appServer";

// The production build in headless Chromium, served like the desktop host serves it, with a fake
// host entry in the page: routes, the sidebar, the two looks and the engine's status line.

const TIMEOUT = 90_000;

const session = appInChromium(TIMEOUT);

// The fake host answers the history commands, rejects the rest as the real host rejects an unknown
// command, records every call and lets the test send events.
const FAKE_HOST = `
  window.__calls = [];
  window.__opened = [];
  window.__listeners = {};
  window.open = (...args) => { window.__opened.push(args); return null; };
  window.__VELLUMORIX_HOST__ = {
    invoke: async (command, args) => {
      window.__calls.push([command, args]);
      if (command === "get_history_directory") return "/home/ada/History";
      if (command === "list_history_files") {
        if (window.__listFails) throw "Unable to read history directory /home/ada/History: denied";
        return [{ name: "vellumorix-images-1.pptx", path: "/home/ada/History/a.pptx", size: 2048, modified: 0 }];
      }
      if (command === "retry_ocr_setup") return null;
      if (command === "plugin:shell|open" && window.__shellOpens) return null;
      throw "Command " + command + " not found";
    },
    listen: (event, handler) => {
      (window.__listeners[event] ??= []).push(handler);
      return () => {};
    },
  };
`;

async function open(path: string, init = ""): Promise<Page> {
  const page = await session.browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.addInitScript(FAKE_HOST + init);
  await page.goto(session.origin + path);
  await page.waitForSelector("aside nav");
  return page;
}

function hsl(triple: string): string {
  const [h, s, l] = triple.split(" ").map((part) => parseFloat(part));
  const a = (s / 100) * Math.min(l / 100, 1 - l / 100);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l / 100 - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return `rgb(${f(0)}, ${f(8)}, ${f(4)})`;
}

const bodyColours = (page: Page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.body);
    return [style.backgroundColor, style.color];
  });

describe("routes", () => {
  it.each([
    ["/", "/workspace/images", "workspace"],
    ["/workspace", "/workspace/images", "workspace"],
    ["/workspace/", "/workspace/images", "workspace"],
    ["/workspace/pdf", "/workspace/pdf", "workspace"],
    ["/workspace/PDF", "/workspace/images", "workspace"],
    ["/history/", "/history/", "History"],
    ["/HISTORY", "/HISTORY", "History"],
    ["/Settings", "/Settings", "Settings"],
    ["/about", "/about", "nothing"],
    ["/workspace/images/extra", "/workspace/images/extra", "nothing"],
  ])(
    "%s ends on %s and shows %s",
    async (path, landing, shows) => {
      const page = await open(path);
      await page.waitForFunction((landing) => location.pathname === landing, landing);
      await page.waitForTimeout(100);
      const shown = await page.evaluate(() => {
        const screen = document.querySelector("main > div")!;
        if (screen.querySelector("[data-testid=file-input]")) return "workspace";
        return screen.querySelector("h1")?.textContent ?? (screen.childElementCount === 0 ? "nothing" : "?");
      });
      expect(shown).toBe(shows);
      if (path !== landing) {
        // The redirect replaced its entry: going back leaves the app instead of returning to it.
        await page.goBack();
        expect(page.url()).toBe("about:blank");
      }
      await page.close();
    },
    TIMEOUT,
  );

  it("moves between screens inside the page, keeping one workspace for both sources", async () => {
    const page = await open("/");
    await page.evaluate(() => {
      (window as { __samePage?: boolean }).__samePage = true;
      document.querySelector("[data-testid=file-input]")!.setAttribute("data-mark", "first");
    });
    await page.getByRole("link", { name: "PDF" }).click();
    await page.waitForFunction(() => location.pathname === "/workspace/pdf");
    expect(await page.locator("[data-mark=first]").count()).toBe(1);
    await page.getByRole("link", { name: "History" }).click();
    await page.getByRole("heading", { name: "History" }).waitFor();
    await page.getByRole("link", { name: "Images" }).click();
    await page.waitForFunction(() => location.pathname === "/workspace/images");
    expect(await page.locator("[data-mark=first]").count()).toBe(0);
    expect(await page.evaluate(() => (window as { __samePage?: boolean }).__samePage)).toBe(true);
    await page.close();
  });
});

describe("sidebar", () => {
  const linkLook = (page: Page, name: string) =>
    page.getByRole("link", { name, exact: true }).evaluate((link) => {
      const style = getComputedStyle(link);
      return { background: style.backgroundColor, color: style.color, current: link.getAttribute("aria-current") };
    });

  it.each([
    ["/workspace/images", "Images", "PDF"],
    ["/Workspace/images", "Images", "PDF"],
    ["/workspace/pdf", "PDF", "Images"],
  ])(
    "on %s marks %s as current and leaves %s and the headers alike",
    async (path, current, other) => {
      const page = await open(path);
      const [on, off] = [await linkLook(page, current), await linkLook(page, other)];
      expect(on.background).toBe(hsl("60 4.8% 95.9%"));
      expect(off.background).toBe("rgba(0, 0, 0, 0)");
      expect(on.color).not.toBe(off.color);
      const headers = await Promise.all(["Workspace", "History", "Settings"].map((name) => linkLook(page, name)));
      expect(new Set(headers.map(({ background, color }) => background + color)).size).toBe(1);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "marks History as the current page without a look of its own",
    async () => {
      const page = await open("/history");
      const [history, settings] = [await linkLook(page, "History"), await linkLook(page, "Settings")];
      expect(history.current).toBe("page");
      expect(settings.current).toBeNull();
      expect({ ...history, current: null }).toEqual(settings);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "opens the website through the host's shell opener when it answers, and opens no browsing context",
    async () => {
      const page = await open("/history", "window.__shellOpens = true;");
      await page.getByRole("link", { name: "Vellumorix" }).click();
      await expect
        .poll(() => page.evaluate(() => (window as unknown as { __calls: unknown[][] }).__calls))
        .toContainEqual(["plugin:shell|open", { path: "https://vellumorix.com/" }]);
      expect(page.context().pages()).toHaveLength(1);
      expect(page.url()).toBe(`${session.origin}/history`);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "opens the website in a new browsing context, when the shell opener fails, once per click or Enter, and stays where it is",
    async () => {
      const page = await open("/history");
      const opened: string[] = [];
      await page.context().route("https://vellumorix.com/**", (route) => route.fulfill({ body: "website" }));
      page
        .context()
        .on("page", (popup) => void popup.waitForURL(/vellumorix\.com/).then(() => opened.push(popup.url())));
      const brand = page.getByRole("link", { name: "Vellumorix" });
      await brand.click();
      await brand.focus();
      await page.keyboard.press("Enter");
      await expect
        .poll(() => opened, { timeout: 10_000 })
        .toEqual(["https://vellumorix.com/", "https://vellumorix.com/"]);
      expect(page.url()).toBe(`${session.origin}/history`);
      expect(page.context().pages()).toHaveLength(3);
      await page.close();
    },
    TIMEOUT,
  );
});

describe("light and dark", () => {
  const visibleLogos = (page: Page) =>
    page.evaluate(() =>
      [...document.querySelectorAll("aside img")]
        .filter((img) => getComputedStyle(img).display !== "none")
        .map((img) => [new URL((img as HTMLImageElement).src).pathname, img.getAttribute("alt")]),
    );

  it.each([
    ["nothing stored", "light", ""],
    ["a stored dark theme", "dark", "localStorage.setItem('theme', 'dark');"],
  ])(
    "with %s shows the %s look",
    async (_label, look, init) => {
      const page = await open("/", init);
      await page.waitForTimeout(100);
      const dark = look === "dark";
      expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(dark);
      expect(await bodyColours(page)).toEqual(
        dark ? [hsl("20 14.3% 4.1%"), hsl("60 9.1% 97.8%")] : [hsl("0 0% 100%"), hsl("20 14.3% 4.1%")],
      );
      expect(await visibleLogos(page)).toEqual(
        dark ? [["/brand-logo-dark.png", ""]] : [["/brand-logo.png", "Vellumorix"]],
      );
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "switches every token with the class at once, borders included",
    async () => {
      const page = await open("/history");
      const header = page.locator("main header");
      await header.waitFor();
      const look = async () => [
        ...(await bodyColours(page)),
        await header.evaluate((h) => getComputedStyle(h).borderBottomColor),
      ];
      expect(await look()).toEqual([hsl("0 0% 100%"), hsl("20 14.3% 4.1%"), hsl("20 5.9% 90%")]);
      await page.evaluate(() => document.documentElement.classList.add("dark"));
      expect(await look()).toEqual([hsl("20 14.3% 4.1%"), hsl("60 9.1% 97.8%"), hsl("12 6.5% 15.1%")]);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "shows a toast at the top right in the library's light colours while the app is dark",
    async () => {
      const page = await open("/history", "localStorage.setItem('theme', 'dark'); window.__listFails = true;");
      const toast = page.locator("[data-sonner-toast]");
      await toast.waitFor();
      expect(await toast.textContent()).toContain("Unable to read history directory /home/ada/History: denied");
      const toaster = page.locator("[data-sonner-toaster]");
      expect(await toaster.getAttribute("data-sonner-theme")).toBe("light");
      expect([await toaster.getAttribute("data-y-position"), await toaster.getAttribute("data-x-position")]).toEqual([
        "top",
        "right",
      ]);
      expect(await page.locator("[data-sonner-toast]").count()).toBe(1);
      await page.close();
    },
    TIMEOUT,
  );
});

describe("engine status in the workspace", () => {
  it(
    "shows an engine the host cannot answer for, then a failed setup step with Retry",
    async () => {
      const page = await open("/");
      const status = page.getByTestId("engine-status");
      await page.waitForFunction(() => document.body.textContent?.includes("Local OCR unavailable"));
      expect(await status.textContent()).toBe("Local OCR unavailable: Command local_ocr_status not found");
      await page.evaluate(() => {
        const payload = {
          phase: "venv",
          message: "Failed to create the OCR environment",
          percent: 0,
          state: "failed",
          bytes_downloaded: null,
          bytes_total: null,
          detail: "python exited with 1",
        };
        const listeners = (window as unknown as { __listeners: Record<string, ((e: unknown) => void)[]> }).__listeners;
        listeners["setup-progress"].forEach((handler) => handler({ event: "setup-progress", payload }));
      });
      expect(await status.textContent()).toBe("Failed to create the OCR environment0%");
      await page.getByRole("button", { name: "Retry" }).click();
      await page.waitForFunction(() => !document.body.textContent?.includes("Failed to create"));
      const calls = await page.evaluate(() => (window as { __calls?: [string][] }).__calls!.map(([name]) => name));
      expect(calls).toContain("retry_ocr_setup");
      await page.close();
    },
    TIMEOUT,
  );
});
