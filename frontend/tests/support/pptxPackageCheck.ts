import JSZip from "jszip";
import { SaxesParser } from "saxes";

// What a .pptx needs so that Office opens it without offering a repair. Returns one line per
// problem; an empty list means the package passed:
// - every relationship target inside the package exists;
// - every part has exactly one content type (an Override, else exactly one Default for its
//   extension, extensions compared without case);
// - every XML part is well-formed;
// - every font size (sz) of a run, end mark or default lies within 100 to 400000.
// A plain function over the file's bytes, so any test that has a written deck can use it.

const MIN_SZ = 100;
const MAX_SZ = 400000;
const RELATIONSHIP = /<Relationship\b[^>]*?\bTarget="([^"]*)"[^>]*?>/g;
const EXTERNAL = /\bTargetMode="External"/;
const SZ = /<a:(?:rPr|endParaRPr|defRPr)\b[^>]*?\bsz="([^"]*)"/g;

function parseProblem(xml: string): string | undefined {
  const parser = new SaxesParser({ xmlns: true });
  let problem: string | undefined;
  parser.on("error", (error) => {
    problem ??= error.message;
  });
  parser.write(xml).close();
  return problem;
}

function attribute(element: string, name: string): string | undefined {
  return new RegExp(`\\b${name}="([^"]*)"`).exec(element)?.[1];
}

// A relationship part "dir/_rels/name.rels" belongs to "dir/name"; its targets are relative to "dir".
function targetPart(relsPart: string, target: string): string {
  const sourceDir = relsPart.replace(/_rels\/[^/]*$/, "");
  const parts = (target.startsWith("/") ? target.slice(1) : sourceDir + target).split("/");
  const resolved: string[] = [];
  for (const part of parts) {
    if (part === "..") resolved.pop();
    else if (part !== "." && part !== "") resolved.push(part);
  }
  return resolved.join("/");
}

export async function pptxPackageProblems(bytes: Uint8Array): Promise<string[]> {
  const zip = await JSZip.loadAsync(bytes);
  const parts = Object.values(zip.files).filter((entry) => !entry.dir);
  const names = new Set(parts.map((entry) => entry.name));
  const problems: string[] = [];

  const typesXml = await zip.file("[Content_Types].xml")?.async("string");
  if (typesXml === undefined) return ["no [Content_Types].xml"];
  const defaults = [...typesXml.matchAll(/<Default\b[^>]*>/g)].map((m) => ({
    extension: attribute(m[0], "Extension")?.toLowerCase() ?? "",
    type: attribute(m[0], "ContentType"),
  }));
  const overrides = new Map<string, number>();
  for (const m of typesXml.matchAll(/<Override\b[^>]*>/g)) {
    const part = (attribute(m[0], "PartName") ?? "").replace(/^\//, "").toLowerCase();
    overrides.set(part, (overrides.get(part) ?? 0) + 1);
  }

  for (const entry of parts) {
    const name = entry.name;
    if (name === "[Content_Types].xml") continue;
    const overridden = overrides.get(name.toLowerCase()) ?? 0;
    const extension = name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "";
    const matching = defaults.filter((d) => d.extension === extension).length;
    if (overridden > 1) problems.push(`${name} has ${overridden} content-type overrides`);
    else if (overridden === 0 && matching !== 1) problems.push(`${name} has ${matching} default content types`);
  }

  for (const entry of parts) {
    if (!/\.(xml|rels)$/i.test(entry.name)) continue;
    const xml = await entry.async("string");
    const problem = parseProblem(xml);
    if (problem) problems.push(`${entry.name} does not parse: ${problem}`);
    if (entry.name.endsWith(".rels")) {
      for (const m of xml.matchAll(RELATIONSHIP)) {
        if (EXTERNAL.test(m[0])) continue;
        const target = targetPart(entry.name, m[1]);
        if (!names.has(target)) problems.push(`${entry.name} points at ${target}, which is missing`);
      }
    }
    for (const m of xml.matchAll(SZ)) {
      const sz = Number(m[1]);
      if (!Number.isInteger(sz) || sz < MIN_SZ || sz > MAX_SZ) problems.push(`${entry.name} has sz="${m[1]}"`);
    }
  }
  return problems;
}
