import { FileImage, FileText, type LucideIcon } from "lucide-react";
import type { SourceKind } from "../hostApi";

// What a workspace route imports: a set of images, or the pages of one PDF.

export interface SourceKindConfig {
  title: string;
  badge: string;
  // Name endings the file chooser offers and the drop zone lets through.
  accept: string;
  actionTitle: string;
  dropHint: string;
  emptyIcon: LucideIcon;
  // Border, fill and icon colours of the empty workspace's icon box, light and dark.
  accentClass: string;
}

export const SOURCE_KINDS: Record<SourceKind, SourceKindConfig> = {
  images: {
    title: "Images",
    badge: "Images",
    accept: ".png,.jpg,.jpeg,.webp,.bmp",
    actionTitle: "Choose images",
    dropHint: "Drop files here",
    emptyIcon: FileImage,
    accentClass:
      "border-orange-200 bg-orange-50 text-orange-600 dark:border-orange-500/30 dark:bg-orange-500/10 dark:text-orange-200",
  },
  pdf: {
    title: "PDF",
    badge: "PDF",
    accept: ".pdf",
    actionTitle: "Choose PDF",
    dropHint: "Drop one PDF here",
    emptyIcon: FileText,
    accentClass:
      "border-blue-200 bg-blue-50 text-blue-600 dark:border-blue-500/30 dark:bg-blue-500/10 dark:text-blue-200",
  },
};

// The route's source kind: exactly "images" or "pdf", letter case included.
export function parseSourceKind(source: string | undefined): SourceKind | null {
  return source === "images" || source === "pdf" ? source : null;
}
