import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

// Joins conditional class names, then drops every utility that a later one of the same group
// overrides, so a caller's classes win over a component's defaults.
export function mergeClassNames(...values: ClassValue[]): string {
  return twMerge(clsx(values));
}
