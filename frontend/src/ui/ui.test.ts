import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";
import { mergeClassNames } from "./mergeClassNames";

describe("mergeClassNames", () => {
  it.each([
    [["a", 0, false, null, undefined, "", "b"], "a b"],
    [[["a", ["b", { c: true, d: false }]], 3], "a b c 3"],
    [["px-2 py-1", "px-4"], "py-1 px-4"],
    [["text-sm text-muted-foreground", "text-foreground"], "text-sm text-foreground"],
    [["bg-sidebar-accent", { "bg-transparent": true }], "bg-transparent"],
    [["rounded-md", "rounded-lg"], "rounded-lg"],
  ])("%j gives %j", (values, expected) => {
    expect(mergeClassNames(...values)).toBe(expected);
  });
});

describe("errorText", () => {
  it.each([
    [new Error("File not found: /a.pptx"), "File not found: /a.pptx"],
    ["Unable to read history directory /h: denied", "Unable to read history directory /h: denied"],
    [42, "42"],
    [undefined, "undefined"],
  ])("%j gives %j", (failure, expected) => {
    expect(errorText(failure)).toBe(expected);
  });
});
