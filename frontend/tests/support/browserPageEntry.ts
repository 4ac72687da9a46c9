import { convertToPresentation } from "../../src/core/conversionDriver";
import { composePresentation } from "../../src/core/presentation/composition";
import * as pdfPages from "../../src/core/input/pdfPages";

// What the Chromium tests reach on the test page.
const api = { ...pdfPages, composePresentation, convertToPresentation };

declare global {
  interface Window {
    vx: typeof api;
  }
}

window.vx = api;
