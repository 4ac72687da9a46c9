#!/usr/bin/env bash
# Builds everything and runs every test: CTest (C++ units, end-to-end window tests), Vitest
# (front end, page tests in headless Chromium), pytest (the OCR server, on Debian's python3),
# then the front end's lint (ESLint, Prettier, tsc). Ends with each runner's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
scripts/build.sh || exit 1

(cd build && ctest --output-on-failure -j"$(nproc)") 2>&1 | tee build/ctest.log
ctest_status=${PIPESTATUS[0]}
(cd frontend && npx vitest run --reporter=default) 2>&1 | tee build/vitest.log
vitest_status=${PIPESTATUS[0]}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
(cd sidecar && "$python" -m pytest -q -p no:cacheprovider tests) 2>&1 | tee build/pytest.log
pytest_status=${PIPESTATUS[0]}
(cd frontend && npm run --silent lint) 2>&1 | tee build/lint.log
lint_status=${PIPESTATUS[0]}
lint_failed=$((lint_status != 0 ? 1 : 0))

strip() { sed -e 's/\x1b\[[0-9;]*m//g' "$1"; }
ctest_total=$(strip build/ctest.log | sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' | tail -1)
ctest_failed=$(strip build/ctest.log | sed -nE 's/.* ([0-9]+) tests failed out of.*/\1/p' | tail -1)
vitest_passed=$(strip build/vitest.log | sed -nE 's/^ *Tests +.*[^0-9]([0-9]+) passed.*/\1/p; s/^ *Tests +([0-9]+) passed.*/\1/p' | tail -1)
vitest_failed=$(strip build/vitest.log | sed -nE 's/^ *Tests +([0-9]+) failed.*/\1/p' | tail -1)
pytest_summary=$(strip build/pytest.log | grep -E "^=* ?[0-9]+ (passed|failed|errors?|skipped)" | tail -1)
pytest_count() { echo "$pytest_summary" | grep -oE "[0-9]+ ($1)" | awk '{ n += $1 } END { print n + 0 }'; }
pytest_passed=$(pytest_count "passed")
pytest_failed=$(pytest_count "failed|errors?")
ctest_total=${ctest_total:-0} ctest_failed=${ctest_failed:-0}
vitest_passed=${vitest_passed:-0} vitest_failed=${vitest_failed:-0}
pytest_passed=${pytest_passed:-0} pytest_failed=${pytest_failed:-0}

echo
echo "== summaries =="
strip build/ctest.log | grep -E "tests passed|tests failed out of" | tail -1
strip build/vitest.log | grep -E "^ *(Test Files|Tests) " | tail -2
echo "$pytest_summary"
echo "ctest: $((ctest_total - ctest_failed)) passed, ${ctest_failed} failed"
echo "vitest: ${vitest_passed} passed, ${vitest_failed} failed"
echo "pytest: ${pytest_passed} passed, ${pytest_failed} failed"
echo "lint: $([ "$lint_failed" -eq 0 ] && echo passed || echo failed) (eslint, prettier --check, tsc --noEmit)"
echo "total: $((ctest_total - ctest_failed + vitest_passed + pytest_passed)) passed, $((ctest_failed + vitest_failed + pytest_failed + lint_failed)) failed"
[ "$ctest_status" -eq 0 ] && [ "$vitest_status" -eq 0 ] && [ "$pytest_status" -eq 0 ] && [ "$lint_status" -eq 0 ]
