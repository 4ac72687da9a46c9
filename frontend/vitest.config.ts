import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tests/**/*.test.ts"],
    environment: "node",
    // A timeout only catches a hang; a two-core CI machine running the suite in parallel needs room.
    testTimeout: 20_000,
  },
});
