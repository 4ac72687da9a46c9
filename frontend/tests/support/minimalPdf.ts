// Hand-written PDF documents for the renderer tests. Every page shows a red rectangle over its
// lower-left quarter on a white page, so rendered pixels can be checked; a page may also show a
// line of text in a font that the document does not embed.

export interface PdfText {
  // The font resource: a standard font by name, or a CJK font that names a predefined
  // character map and is found through it.
  font: { standard: string } | { cjk: string; cmap: string; ordering: string; supplement: number };
  // Hex string of the encoded text (for the CJK font: big-endian UCS-2 under a UCS2 map).
  hex: string;
  size: number;
  x: number;
  y: number;
}

export interface PdfPageSpec {
  width: number;
  height: number;
  rotate?: number;
  text?: PdfText;
}

function fontObject(font: PdfText["font"]): string {
  if ("standard" in font) return `<< /Type /Font /Subtype /Type1 /BaseFont /${font.standard} >>`;
  const descriptor =
    `<< /Type /FontDescriptor /FontName /${font.cjk} /Flags 6 /FontBBox [0 -120 1000 880] ` +
    `/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>`;
  const descendant =
    `<< /Type /Font /Subtype /CIDFontType0 /BaseFont /${font.cjk} ` +
    `/CIDSystemInfo << /Registry (Adobe) /Ordering (${font.ordering}) /Supplement ${font.supplement} >> ` +
    `/FontDescriptor ${descriptor} /DW 1000 >>`;
  return `<< /Type /Font /Subtype /Type0 /BaseFont /${font.cjk} /Encoding /${font.cmap} /DescendantFonts [${descendant}] >>`;
}

export function makePdf(pages: readonly PdfPageSpec[]): Uint8Array {
  const objects: string[] = [];
  const pageRefs = pages.map((_, index) => `${3 + index * 2} 0 R`).join(" ");
  objects.push("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push(`<< /Type /Pages /Kids [${pageRefs}] /Count ${pages.length} >>`);
  pages.forEach((page, index) => {
    let content = `1 0 0 rg 0 0 ${page.width / 2} ${page.height / 2} re f`;
    let resources = "<< >>";
    if (page.text) {
      const { font, hex, size, x, y } = page.text;
      content += `\n0 0 0 rg BT /F1 ${size} Tf ${x} ${y} Td <${hex}> Tj ET`;
      resources = `<< /Font << /F1 ${fontObject(font)} >> >>`;
    }
    const rotate = page.rotate ? ` /Rotate ${page.rotate}` : "";
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${page.width} ${page.height}]${rotate} /Resources ${resources} /Contents ${4 + index * 2} 0 R >>`,
    );
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  });

  let body = "%PDF-1.4\n";
  const offsets = objects.map((object, index) => {
    const offset = body.length;
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xrefOffset = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  body += offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join("");
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xrefOffset}\n%%EOF\n`;
  return new TextEncoder().encode(body);
}

// Hex of a text as the PDF shows it: Latin-1 bytes for a standard font, UCS-2 for a CJK font.
export function latin1Hex(text: string): string {
  return [...text].map((c) => c.charCodeAt(0).toString(16).padStart(2, "0")).join("");
}

export function ucs2Hex(text: string): string {
  return [...text].map((c) => c.charCodeAt(0).toString(16).padStart(4, "0")).join("");
}
