import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// Which part of the front end may import which (docs/architecture.md has the picture). The
// conversion core is a library: it imports only itself. The bridge reaches the host and nothing
// of the app. The screens' helpers in ui/ import nothing of the app; the settings state in
// settings/ only the core's shared records. Nothing below the screens (workspace/, shell/) imports
// them, and the workspace does not import the shell. Inside the core the folders depend one way: types <- layout, input <- ocr <-
// presentation <- the driver, which none of them imports.
const core = "./src/core";
const driver = `${core}/conversionDriver.ts`;
const boundaries = [
  { target: core, from: "./src", except: ["./core"], message: "The conversion core imports only itself." },
  {
    target: "./src/bridge.ts",
    from: "./src",
    except: ["./hostApi.ts"],
    message: "The bridge imports only the host's API.",
  },
  {
    target: "./src/hostApi.ts",
    from: "./src",
    except: ["./core/types.ts"],
    message: "The host's API imports only the core's shared records.",
  },
  {
    target: "./src/ui",
    from: "./src",
    except: ["./ui"],
    message: "The screens' helpers import nothing of the app.",
  },
  {
    target: "./src/settings",
    from: "./src",
    except: ["./settings", "./core/types.ts"],
    message: "The settings state imports only the core's shared records.",
  },
  {
    target: "./src/workspace",
    from: "./src/shell",
    message: "The workspace does not import the shell; state both read lives below both.",
  },
  {
    target: "./src/recognizeThroughHost.ts",
    from: ["./src/workspace", "./src/shell", "./src/ui"],
    message: "The recogniser stands below the screens.",
  },
  {
    target: "./src/hostPlugins.ts",
    from: "./src",
    except: ["./bridge.ts", "./hostApi.ts"],
    message: "The plugin wrappers import only the bridge and the host's API.",
  },
  {
    target: `${core}/types.ts`,
    from: "./src",
    message: "The core's shared records import nothing.",
  },
  {
    target: `${core}/layout`,
    from: [`${core}/ocr`, `${core}/presentation`, `${core}/input`, `${core}/conversionProgress.ts`, driver],
    message: "Layout stands below the OCR model, the presentation writer and the driver.",
  },
  {
    target: `${core}/input`,
    from: [`${core}/ocr`, `${core}/presentation`, `${core}/layout`, `${core}/conversionProgress.ts`, driver],
    message: "Input stands beside layout, below the OCR model, the presentation writer and the driver.",
  },
  {
    target: `${core}/ocr`,
    from: [`${core}/presentation`, `${core}/input`, `${core}/conversionProgress.ts`, driver],
    message: "The OCR model stands below the presentation writer and the driver.",
  },
  {
    target: `${core}/presentation`,
    from: driver,
    message: "The driver stands above the presentation writer.",
  },
];

export default defineConfig(
  globalIgnores(["dist/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  importX.flatConfigs.recommended,
  importX.flatConfigs.typescript,
  {
    files: ["**/*.ts", "**/*.tsx"],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      "@typescript-eslint/no-floating-promises": "error",
      "@typescript-eslint/no-misused-promises": "error",
    },
  },
  {
    settings: {
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".mjs", ".json"] })],
    },
    rules: {
      // A body on a line of its own gets braces, so a wrapped condition cannot hide it.
      curly: ["error", "multi-line"],
      "import-x/no-cycle": "error",
      "import-x/no-restricted-paths": ["error", { zones: boundaries }],
      "import-x/no-extraneous-dependencies": [
        "error",
        { devDependencies: ["**/*.test.ts", "**/*.test.tsx", "tests/**", "*.config.js", "*.config.ts"] },
      ],
      "import-x/no-duplicates": "error",
      "import-x/no-named-as-default": "error",
      "import-x/no-named-as-default-member": "error",
      // Only the bridge touches the host's injected global.
      "no-restricted-syntax": [
        "error",
        {
          selector: "Identifier[name='__VELLUMORIX_HOST__'], Literal[value='__VELLUMORIX_HOST__']",
          message: "Reach the desktop host through src/bridge.ts.",
        },
      ],
    },
  },
  {
    files: ["src/bridge.ts", "tests/support/fakeHost.ts"],
    rules: { "no-restricted-syntax": "off" },
  },
  {
    // The core, the bridge and the host's API run without React and without screens.
    files: ["src/core/**", "src/bridge.ts", "src/hostApi.ts", "src/hostPlugins.ts"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^(react|react-dom|react-router|scheduler)(/.*)?$",
              message: "The conversion core and the bridge do not use React.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/core/**"],
    ...reactHooks.configs.flat["recommended-latest"],
  },
  {
    // A test's probe component hands what it reads to the test through variables outside it.
    files: ["src/**/*.test.tsx"],
    rules: { "react-hooks/globals": "off" },
  },
);
