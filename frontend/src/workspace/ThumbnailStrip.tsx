import { mergeClassNames } from "../ui/mergeClassNames";
import type { Workspace } from "./useWorkspace";

// The column of slides beside the preview, on wide windows only. Thumbnails show the preview's
// own object URLs, and are decoded only as they scroll into view, so a deck of hundreds of large
// pictures does not decode them all at once.
export function ThumbnailStrip({ workspace }: { workspace: Workspace }) {
  return (
    <aside
      className="hidden w-[152px] shrink-0 overflow-y-auto border-l bg-card/80 px-3 py-4 lg:block"
      aria-label="Slides"
    >
      <p className="mb-3 text-[11px] font-semibold uppercase tracking-[0.12em] text-muted-foreground">Slides</p>
      <div className="flex flex-col gap-2">
        {workspace.previewUrls.map((url, index) => (
          <button
            key={url}
            type="button"
            aria-current={index === workspace.selectedIndex || undefined}
            onClick={() => workspace.select(index)}
            className={mergeClassNames(
              "w-full rounded-md border bg-background p-1.5 text-left transition-colors",
              index === workspace.selectedIndex
                ? "border-primary ring-2 ring-primary/15"
                : "border-border hover:border-primary/40",
            )}
          >
            <img
              src={url}
              alt={`Thumbnail ${index + 1}`}
              loading="lazy"
              decoding="async"
              className="aspect-video w-full rounded object-cover"
            />
            <span className="mt-1 block truncate text-[11px] font-medium text-muted-foreground">Slide {index + 1}</span>
          </button>
        ))}
      </div>
    </aside>
  );
}
