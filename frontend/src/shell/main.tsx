import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { Toaster } from "sonner";
import "../index.css";
import { OcrEngineProvider } from "../workspace/OcrEngineProvider";
import { App } from "./App";
import { SettingsProvider } from "./SettingsProvider";
import { ThemeProvider } from "./ThemeProvider";

// Start-up benchmarks read this mark: the moment the page's own script starts running.
performance.mark("vellumorix:first-script");

// A file dropped outside a drop zone must never make the web view open it, and the pointer says
// that it cannot be dropped there. A drop zone has handled its own events before they get here.
for (const type of ["dragover", "drop"] as const) {
  window.addEventListener(type, (event) => {
    if (event.defaultPrevented) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
  });
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <ThemeProvider>
        <SettingsProvider>
          <OcrEngineProvider>
            <App />
            <Toaster richColors position="top-right" />
          </OcrEngineProvider>
        </SettingsProvider>
      </ThemeProvider>
    </BrowserRouter>
  </StrictMode>,
);
