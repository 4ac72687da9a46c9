import { deflateSync } from "node:zlib";

// A scanned document: every page is one full-page picture (1275 x 1650 pixels, 150 pixels per
// inch on US Letter), a paper-grey gradient with lines of "print" noise, a different one on
// each page. About 0.3 MB of compressed pixels a page.

const WIDTH = 1275;
const HEIGHT = 1650;

function scan(seed: number): Buffer {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) >>> 0) >>> 24;
  const raw = Buffer.alloc(WIDTH * HEIGHT * 3);
  for (let y = 0; y < HEIGHT; y++) {
    const printed = y > 150 && y < 1500 && y % 40 < 18;
    for (let x = 0; x < WIDTH; x++) {
      const ink = printed && x > 120 && x < 1150 && next() < 90 ? 180 : 0;
      const paper = 245 - (y >> 6) - ink;
      raw.fill(paper, (y * WIDTH + x) * 3, (y * WIDTH + x) * 3 + 3);
    }
  }
  return deflateSync(raw);
}

export function scannedPdf(pages: number): Uint8Array {
  const chunks: Buffer[] = [];
  const offsets: number[] = [];
  let length = 0;
  const push = (chunk: Buffer) => {
    chunks.push(chunk);
    length += chunk.length;
  };
  const object = (id: number, head: string, stream?: Buffer) => {
    offsets[id] = length;
    push(Buffer.from(`${id} 0 obj\n${head}\n`, "latin1"));
    if (stream) push(Buffer.concat([Buffer.from("stream\n"), stream, Buffer.from("\nendstream\n")]));
    push(Buffer.from("endobj\n"));
  };
  push(Buffer.from("%PDF-1.4\n"));
  const kids = Array.from({ length: pages }, (_, i) => `${3 + i * 3} 0 R`).join(" ");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, `<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  for (let i = 0; i < pages; i++) {
    const page = 3 + i * 3;
    const content = Buffer.from("q 612 0 0 792 0 0 cm /Im0 Do Q");
    const pixels = scan(i + 1);
    object(
      page,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 ${page + 2} 0 R >> >> /Contents ${page + 1} 0 R >>`,
    );
    object(page + 1, `<< /Length ${content.length} >>`, content);
    object(
      page + 2,
      `<< /Type /XObject /Subtype /Image /Width ${WIDTH} /Height ${HEIGHT} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length ${pixels.length} >>`,
      pixels,
    );
  }
  const count = 3 + pages * 3;
  const xref = length;
  push(Buffer.from(`xref\n0 ${count}\n0000000000 65535 f \n`));
  for (let id = 1; id < count; id++) push(Buffer.from(`${String(offsets[id]).padStart(10, "0")} 00000 n \n`));
  push(Buffer.from(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`));
  return new Uint8Array(Buffer.concat(chunks));
}
