// DEFLATE with the platform's own compressor, spread over a few workers: the pictures of a deck
// are its bulk, and compressing them one after another on the page's thread is most of the
// time a deck takes to write. Buffers are moved between threads, not copied.

export interface Deflated {
  // The raw DEFLATE stream.
  data: Uint8Array;
  crc: number;
  size: number;
}

// A gzip member is a header, the raw DEFLATE stream and a trailer holding the CRC-32 and the
// size (RFC 1952), so the platform computes the checksum a ZIP entry needs along the way.
// Self-contained: the workers run this function's own source.
export async function deflateWithCrc(bytes: Uint8Array): Promise<Deflated> {
  const stream = new CompressionStream("gzip");
  const writer = stream.writable.getWriter();
  const written = writer.write(bytes as Uint8Array<ArrayBuffer>).then(() => writer.close());
  const chunks: Uint8Array[] = [];
  let length = 0;
  const reader = stream.readable.getReader();
  for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
    chunks.push(chunk.value);
    length += chunk.value.length;
  }
  await written;
  let member = chunks[0] ?? new Uint8Array(0);
  if (chunks.length > 1) {
    member = new Uint8Array(length);
    let offset = 0;
    for (const chunk of chunks) {
      member.set(chunk, offset);
      offset += chunk.length;
      // Detaching a buffer frees its bytes at once rather than when the collector next runs.
      const buffer = chunk.buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };
      if (chunk.byteLength === buffer.byteLength) buffer.transfer?.(0);
    }
  }
  const view = new DataView(member.buffer, member.byteOffset, member.byteLength);
  if (member.length < 18 || member[0] !== 0x1f || member[1] !== 0x8b || member[2] !== 8) {
    throw new Error("The compressor returned no gzip data");
  }
  const flags = member[3];
  let start = 10;
  if (flags & 4) start += 2 + view.getUint16(start, true); // extra field
  if (flags & 8) start = member.indexOf(0, start) + 1; // file name
  if (flags & 16) start = member.indexOf(0, start) + 1; // comment
  if (flags & 2) start += 2; // header checksum
  const end = member.length - 8;
  return { data: member.subarray(start, end), crc: view.getUint32(end, true), size: bytes.length };
}

// The worker answers an empty job first, so the pool knows it runs (and compresses) before it
// hands over data; one that stays silent is given up on.
const WORKER_SOURCE = `const deflateWithCrc = ${deflateWithCrc.toString()};
onmessage = async ({ data: { id, bytes } }) => {
  try {
    const result = await deflateWithCrc(bytes);
    bytes.buffer.transfer?.(0); // the worker's own copy, done with: freed now, not when collected
    postMessage({ id, result }, [result.data.buffer]);
  } catch (error) {
    postMessage({ id, error: String(error instanceof Error ? error.message : error) });
  }
};`;

// More workers compress a deck little faster but hold more pictures in flight.
const MAX_WORKERS = 4;
const WORKER_START_TIMEOUT_MS = 5000;

const WORKER_FAILED = "Compressing the presentation failed";

type Reply = { id: number; result: Deflated; error?: undefined } | { id: number; error: string };

interface Job {
  bytes: Uint8Array;
  owned: boolean;
  resolve: (result: Deflated) => void;
  reject: (error: Error) => void;
}

// One core is left to the page.
function defaultPoolSize(): number {
  const cores = typeof navigator === "undefined" ? 1 : (navigator.hardwareConcurrency ?? 1);
  return Math.min(MAX_WORKERS, Math.max(1, cores - 1));
}

export class DeflatePool {
  readonly size: number;
  private readonly idle: Worker[] = [];
  private readonly busy = new Map<number, { worker: Worker; job: Job }>();
  private readonly queue: Job[] = [];
  private started: Promise<boolean> | undefined;
  private workers: Worker[] = [];
  private url: string | undefined;
  private nextId = 0;

  // The size follows the machine's cores unless the caller names one; a size below 2 compresses
  // on the page's own thread.
  constructor(size?: number) {
    this.size = typeof Worker === "undefined" ? 1 : (size ?? defaultPoolSize());
  }

  // Owned bytes are the caller's to give away: they move to the worker. Other bytes (views into
  // a buffer that holds more) are copied.
  async deflate(bytes: Uint8Array, owned: boolean): Promise<Deflated> {
    if (!(await this.start())) return deflateWithCrc(bytes);
    return new Promise((resolve, reject) => {
      this.queue.push({ bytes, owned, resolve, reject });
      this.dispatch();
    });
  }

  close(): void {
    for (const worker of this.workers) worker.terminate();
    if (this.url) URL.revokeObjectURL(this.url);
    this.workers = [];
    this.idle.length = 0;
  }

  // Where workers cannot start (no Worker, or a page that may not make them), the page's own
  // thread compresses.
  private start(): Promise<boolean> {
    this.started ??= this.size < 2 ? Promise.resolve(false) : this.startWorkers();
    return this.started;
  }

  private async startWorkers(): Promise<boolean> {
    try {
      this.url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: "text/javascript" }));
      const answered = await Promise.all(
        Array.from({ length: this.size }, () => {
          const worker = new Worker(this.url!);
          this.workers.push(worker);
          return new Promise<boolean>((resolve) => {
            worker.onmessage = (event: MessageEvent<Reply>) => resolve(event.data.error === undefined);
            worker.onerror = () => resolve(false);
            setTimeout(() => resolve(false), WORKER_START_TIMEOUT_MS);
            worker.postMessage({ id: -1, bytes: new Uint8Array(0) });
          });
        }),
      );
      if (answered.includes(false)) throw new Error("a compression worker did not start");
    } catch {
      this.close();
      return false;
    }
    for (const worker of this.workers) {
      worker.onmessage = (event: MessageEvent<Reply>) => this.settle(worker, event.data);
      worker.onerror = () => this.fail(worker);
      this.idle.push(worker);
    }
    return true;
  }

  private dispatch(): void {
    while (this.idle.length > 0 && this.queue.length > 0) {
      const worker = this.idle.pop()!;
      const job = this.queue.shift()!;
      const id = this.nextId++;
      this.busy.set(id, { worker, job });
      worker.postMessage({ id, bytes: job.bytes }, job.owned ? [job.bytes.buffer] : []);
    }
  }

  private settle(worker: Worker, reply: Reply): void {
    const entry = this.busy.get(reply.id);
    if (!entry) return;
    this.busy.delete(reply.id);
    this.idle.push(worker);
    if (reply.error === undefined) entry.job.resolve(reply.result);
    else entry.job.reject(new Error(reply.error));
    this.dispatch();
  }

  // A worker that breaks down fails its job and takes no more; the others take the queue over,
  // and when none is left, everything queued fails.
  private fail(worker: Worker): void {
    worker.terminate();
    this.workers = this.workers.filter((other) => other !== worker);
    const idle = this.idle.indexOf(worker);
    if (idle >= 0) this.idle.splice(idle, 1);
    const failed: Job[] = [];
    for (const [id, entry] of this.busy) {
      if (entry.worker !== worker) continue;
      this.busy.delete(id);
      failed.push(entry.job);
    }
    if (this.workers.length === 0) failed.push(...this.queue.splice(0));
    for (const job of failed) job.reject(new Error(WORKER_FAILED));
    this.dispatch();
  }
}
