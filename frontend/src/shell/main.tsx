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

// A file dropped outside a drop zone must never make the web view open it.
for (const type of ["dragover", "drop"] as const) {
  window.addEventListener(type, (event) => event.preventDefault());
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
