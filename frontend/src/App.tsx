import { isHostAvailable } from "./bridge";

export default function App() {
  return (
    <main className="flex h-screen flex-col items-center justify-center gap-4 bg-slate-50 text-slate-900">
      <img src="/brand-logo.png" alt="" className="h-20 w-20" />
      <h1 className="text-2xl font-semibold">Vellumorix</h1>
      <p className="text-sm text-slate-500" data-testid="host-state">
        {isHostAvailable() ? "Desktop host connected" : "Desktop host not available"}
      </p>
    </main>
  );
}
