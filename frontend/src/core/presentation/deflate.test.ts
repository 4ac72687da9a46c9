import { inflateRawSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DeflatePool, deflateWithCrc } from "./deflate";

afterEach(() => vi.unstubAllGlobals());

// A stand-in for the platform's worker that compresses on the test's thread; the one created as
// number `failing` breaks down on the first job it is given.
function installWorkers(failing = -1) {
  const created: FakeWorker[] = [];
  class FakeWorker {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: (() => void) | null = null;
    terminated = false;
    readonly number = created.length;
    constructor() {
      created.push(this);
    }
    postMessage({ id, bytes }: { id: number; bytes: Uint8Array }) {
      setTimeout(() => {
        if (this.terminated) return;
        if (id >= 0 && this.number === failing) return this.onerror?.();
        void deflateWithCrc(bytes).then((result) => {
          if (!this.terminated) this.onmessage?.({ data: { id, result } });
        });
      }, 0);
    }
    terminate() {
      this.terminated = true;
    }
  }
  vi.stubGlobal("Worker", FakeWorker);
  return created;
}

function settled<T>(promise: Promise<T>): Promise<"resolved" | "rejected" | "pending"> {
  const pending = new Promise<"pending">((resolve) => setTimeout(() => resolve("pending"), 1000));
  return Promise.race([
    promise.then(
      () => "resolved" as const,
      () => "rejected" as const,
    ),
    pending,
  ]);
}

const text = (n: number) => new TextEncoder().encode(`picture ${n} `.repeat(50));

describe("DeflatePool", () => {
  it("compresses in as many workers as it is told to, whatever the machine's cores", async () => {
    const created = installWorkers();
    const pool = new DeflatePool(3);
    const results = await Promise.all([1, 2, 3, 4, 5].map((n) => pool.deflate(text(n), true)));
    pool.close();
    expect(created).toHaveLength(3);
    results.forEach((result, index) => {
      expect(new TextDecoder().decode(inflateRawSync(result.data))).toBe(`picture ${index + 1} `.repeat(50));
    });
  });

  // Each job goes to the worker that became idle last, the last one started at first.
  it("hands later jobs to the other workers when one breaks down while it waits for work", async () => {
    const created = installWorkers();
    const pool = new DeflatePool(2);
    await pool.deflate(text(0), true);
    created[1].onerror!();
    const jobs = [1, 2, 3].map((n) => pool.deflate(text(n), true));
    expect(await Promise.all(jobs.map(settled))).toEqual(["resolved", "resolved", "resolved"]);
    pool.close();
  });

  it("fails only the job of a worker that breaks down on it and hands the rest to the others", async () => {
    const created = installWorkers(1);
    const pool = new DeflatePool(2);
    const jobs = [1, 2, 3].map((n) => pool.deflate(text(n), true));
    expect(await Promise.all(jobs.map(settled))).toEqual(["rejected", "resolved", "resolved"]);
    await expect(jobs[0]).rejects.toThrow("Compressing the presentation failed");
    expect(created[1].terminated).toBe(true);
    expect(await settled(pool.deflate(text(4), true))).toBe("resolved");
    pool.close();
  });
});
