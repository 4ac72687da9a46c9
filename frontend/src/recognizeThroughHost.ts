import { invoke } from "./bridge";
import type { Recognizer } from "./core/types";

// The recogniser the app hands the conversion core: the host's local_ocr_recognize command. The
// core itself never reaches the host, so it runs the same under tests and benchmarks.
export const recognizeThroughHost: Recognizer = (args) => invoke("local_ocr_recognize", args);
