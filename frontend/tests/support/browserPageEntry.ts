import { convertToPresentation } from "../../src/core/conversionDriver";
import { composePresentation } from "../../src/core/presentation/composition";
import { imageSizeFromHeader } from "../../src/core/input/imageHeader";
import { loadImageSize } from "../../src/core/input/imageSize";
import * as pdfPages from "../../src/core/input/pdfPages";

// What the Chromium tests reach on the test page.
const api = { ...pdfPages, composePresentation, convertToPresentation, imageSizeFromHeader, loadImageSize };

declare global {
  interface Window {
    vx: typeof api;
  }
}

window.vx = api;
