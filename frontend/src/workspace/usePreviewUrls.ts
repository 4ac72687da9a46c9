import { useCallback, useEffect, useRef } from "react";

// Object URLs that point at the imported files themselves (no image data is copied), one per
// file. The page holds one set at a time: a new set revokes the old, and so do clearing and
// leaving the page. An import that ends after the page has gone gets no URLs at all.
export function usePreviewUrls() {
  const held = useRef<string[]>([]);
  const mounted = useRef(false);

  const revokeHeld = useCallback(() => {
    held.current.forEach((url) => URL.revokeObjectURL(url));
    held.current = [];
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      revokeHeld();
    };
  }, [revokeHeld]);

  // The new URLs, or null when the page is gone.
  const replace = useCallback(
    (files: readonly File[]): string[] | null => {
      if (!mounted.current) return null;
      revokeHeld();
      held.current = files.map((file) => URL.createObjectURL(file));
      return held.current;
    },
    [revokeHeld],
  );

  return { replace, revokeAll: revokeHeld };
}
