import JSZip from "jszip";

// Reads a written presentation back: its parts as text and how each ZIP entry is stored.

export interface OpenedPptx {
  names: string[];
  text(name: string): Promise<string>;
  bytes(name: string): Promise<Uint8Array>;
  // ZIP compression method per entry name, from the central directory (0 stored, 8 DEFLATE).
  methods: Map<string, number>;
}

function centralDirectoryMethods(zip: Uint8Array): Map<string, number> {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  let end = zip.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end--;
  if (end < 0) throw new Error("no end of central directory");
  const count = view.getUint16(end + 10, true);
  let offset = view.getUint32(end + 16, true);
  const methods = new Map<string, number>();
  for (let i = 0; i < count; i++) {
    if (view.getUint32(offset, true) !== 0x02014b50) throw new Error("bad central directory entry");
    const method = view.getUint16(offset + 10, true);
    const nameLength = view.getUint16(offset + 28, true);
    const extraLength = view.getUint16(offset + 30, true);
    const commentLength = view.getUint16(offset + 32, true);
    const name = new TextDecoder().decode(zip.subarray(offset + 46, offset + 46 + nameLength));
    methods.set(name, method);
    offset += 46 + nameLength + extraLength + commentLength;
  }
  return methods;
}

export async function openPptx(blob: Blob): Promise<OpenedPptx> {
  const raw = new Uint8Array(await blob.arrayBuffer());
  const zip = await JSZip.loadAsync(raw);
  const entry = (name: string) => {
    const file = zip.file(name);
    if (!file) throw new Error(`missing part ${name}`);
    return file;
  };
  return {
    names: Object.keys(zip.files),
    text: (name) => entry(name).async("string"),
    bytes: (name) => entry(name).async("uint8array"),
    methods: centralDirectoryMethods(raw),
  };
}

// The picture and text shapes of a slide's shape tree, in document order.
export function shapesOf(slideXml: string): { kind: "pic" | "sp"; xml: string }[] {
  return [...slideXml.matchAll(/<p:(pic|sp)>[\s\S]*?<\/p:\1>/g)].map((m) => ({
    kind: m[1] as "pic" | "sp",
    xml: m[0],
  }));
}

export function attributesOf(xml: string, element: string): Record<string, string>[] {
  const pattern = new RegExp(`<${element}\\b([^>]*?)/?>`, "g");
  return [...xml.matchAll(pattern)].map((m) =>
    Object.fromEntries([...m[1].matchAll(/([\w:]+)="([^"]*)"/g)].map((a) => [a[1], a[2]])),
  );
}

export function firstAttributes(xml: string, element: string): Record<string, string> {
  const found = attributesOf(xml, element)[0];
  if (!found) throw new Error(`no <${element}> in ${xml.slice(0, 200)}`);
  return found;
}

export function textsOf(xml: string): string[] {
  return [...xml.matchAll(/<a:t>([\s\S]*?)<\/a:t>/g)].map((m) => m[1]);
}
