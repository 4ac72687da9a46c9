import { useEffect, useRef } from "react";
import { Navigate, Route, Routes, useLocation } from "react-router";
import { WorkspacePage } from "../workspace/WorkspacePage";
import { HistoryPage } from "./HistoryPage";
import { SettingsPage } from "./SettingsPage";
import { Sidebar } from "./Sidebar";

const toImageWorkspace = <Navigate to="/workspace/images" replace />;

// The frame every screen shares: the sidebar, and beside it the main area where the current
// route's screen scrolls while the sidebar stays. A path no route matches leaves the area empty.
export function App() {
  const screen = useRef<HTMLDivElement>(null);
  useFirstScreenMark(screen);
  return (
    <div className="flex h-screen w-full overflow-hidden bg-background text-foreground">
      <Sidebar />
      <main className="flex min-w-0 flex-1 flex-col overflow-hidden bg-background">
        <div ref={screen} className="h-full w-full overflow-auto">
          <Routes>
            <Route path="/" element={toImageWorkspace} />
            <Route path="/workspace" element={toImageWorkspace} />
            <Route path="/workspace/:source" element={<WorkspacePage />} />
            <Route path="/history" element={<HistoryPage />} />
            <Route path="/settings" element={<SettingsPage />} />
          </Routes>
        </div>
      </main>
    </div>
  );
}

// Start-up benchmarks read this mark: the first time a screen stands in the main area.
function useFirstScreenMark(screen: React.RefObject<HTMLDivElement | null>) {
  const { pathname } = useLocation();
  useEffect(() => {
    const name = "vellumorix:first-route";
    if (screen.current?.childElementCount && performance.getEntriesByName(name).length === 0) performance.mark(name);
  }, [pathname, screen]);
}
