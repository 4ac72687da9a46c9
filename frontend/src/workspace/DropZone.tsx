import { useState, type DragEvent, type ReactNode } from "react";
import { mergeClassNames } from "../ui/mergeClassNames";
import { matchesAccept } from "./importRules";

interface DropZoneProps {
  onFiles: (files: File[]) => void;
  // Comma-separated name endings; without it every dropped file passes.
  accept?: string;
  className?: string;
  children: ReactNode;
}

// Takes files dropped on it, filtered by their name endings. A drop of which nothing passes is
// ignored without a word. The web view never opens a file dropped here.
export function DropZone({ onFiles, accept, className, children }: DropZoneProps) {
  const [isDragOver, setIsDragOver] = useState(false);

  const handleDragOver = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setIsDragOver(true);
  };

  const handleDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setIsDragOver(false);
    const files = [...event.dataTransfer.files].filter((file) => matchesAccept(file.name, accept));
    if (files.length > 0) onFiles(files);
  };

  return (
    <div
      onDragOver={handleDragOver}
      onDragLeave={(event) => {
        // Moving onto the zone's own content is no leaving.
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setIsDragOver(false);
      }}
      onDrop={handleDrop}
      data-drag-over={isDragOver || undefined}
      className={mergeClassNames(
        "flex flex-col rounded-lg transition-colors",
        isDragOver && "ring-2 ring-primary/30 ring-offset-2 ring-offset-background",
        className,
      )}
    >
      {children}
    </div>
  );
}
