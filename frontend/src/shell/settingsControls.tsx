import { LoaderCircle } from "lucide-react";
import type { ReactNode } from "react";
import { mergeClassNames } from "../ui/mergeClassNames";

// The building blocks of the settings screen: a row with its label and value, a two-way
// segmented control and the row's button.

export const SETTINGS_CLASSES = {
  page: "flex w-full min-w-[640px] max-w-[760px] flex-col gap-5 p-4",
  title: "text-xl font-semibold tracking-tight text-foreground",
  list: "flex flex-col divide-y border-y",
  row: "flex min-h-[72px] items-center gap-6 py-4",
  label: "text-sm font-medium text-foreground",
  valueLine: "mt-1 truncate text-sm text-muted-foreground",
  controls: "flex h-9 w-[240px] shrink-0 items-center justify-end gap-2",
  segmentedControl: "grid h-9 w-full grid-cols-2 overflow-hidden rounded-md border bg-background p-0.5",
  segment:
    "flex h-8 min-w-0 items-center justify-center rounded px-2 text-sm font-medium transition-colors duration-150",
  rowButton:
    "flex h-9 w-full items-center justify-center gap-2 rounded-md border bg-background px-3 text-sm font-medium text-foreground transition-colors duration-150 hover:bg-muted disabled:cursor-not-allowed disabled:opacity-50",
};

export interface SegmentOption {
  value: string;
  label: string;
  disabled?: boolean;
  // Hover text.
  title?: string;
}

export function SettingRow({ label, value, children }: { label: string; value?: string; children: ReactNode }) {
  return (
    <div className={SETTINGS_CLASSES.row}>
      <div className="min-w-0 flex-1 pr-2">
        <p className={SETTINGS_CLASSES.label}>{label}</p>
        {value && (
          <p className={SETTINGS_CLASSES.valueLine} title={value}>
            {value}
          </p>
        )}
      </div>
      <div className={SETTINGS_CLASSES.controls}>{children}</div>
    </div>
  );
}

interface SegmentedControlProps {
  options: readonly SegmentOption[];
  value: string;
  disabled?: boolean;
  // The option that shows a spinner before its label.
  loadingValue?: string | null;
  onChange: (value: string) => void;
}

// A disabled option keeps its button enabled, so it still shows its hover text; only a disabled
// control disables its buttons. Choosing the selected option calls onChange again.
export function SegmentedControl({ options, value, disabled = false, loadingValue, onChange }: SegmentedControlProps) {
  return (
    <div className={SETTINGS_CLASSES.segmentedControl} role="group">
      {options.map((option) => {
        const selected = option.value === value;
        const unavailable = disabled || option.disabled === true;
        return (
          <button
            key={option.value}
            type="button"
            disabled={disabled}
            aria-disabled={unavailable}
            aria-pressed={selected}
            title={option.title}
            onClick={() => {
              if (!unavailable) onChange(option.value);
            }}
            className={mergeClassNames(
              SETTINGS_CLASSES.segment,
              // Black in both looks; in the dark one a faint ring keeps it apart from the background.
              selected
                ? "bg-black text-white shadow-sm dark:ring-1 dark:ring-inset dark:ring-white/15"
                : "text-muted-foreground hover:text-foreground",
              option.disabled && !selected && "cursor-not-allowed opacity-50 hover:text-muted-foreground",
              disabled && "opacity-60",
            )}
          >
            {option.value === loadingValue && <LoaderCircle className="mr-1.5 size-3.5 shrink-0 animate-spin" />}
            <span className="truncate">{option.label}</span>
          </button>
        );
      })}
    </div>
  );
}
