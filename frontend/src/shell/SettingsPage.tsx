// The settings screen's place in the frame; its rows arrive with the settings screen itself.
export function SettingsPage() {
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-5 p-6">
      <header className="border-b pb-5">
        <p className="text-[11px] font-semibold uppercase tracking-[0.12em] text-muted-foreground">Preferences</p>
        <h1 className="mt-2 text-2xl font-semibold tracking-tight text-foreground">Settings</h1>
        <p className="mt-2 text-sm leading-6 text-muted-foreground">
          Appearance, recognition model, eraser and history folder settings come with the next update.
        </p>
      </header>
    </div>
  );
}
