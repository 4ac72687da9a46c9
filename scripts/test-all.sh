#!/usr/bin/env bash
# Builds everything and runs every test: the C++ lint checks (format, layers, clang-tidy), CTest
# (C++ units, end-to-end window tests), the C++ unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, shuffled), Vitest (front end, page tests in headless
# Chromium), pytest (the OCR server, on Debian's python3) and the front end's lint (ESLint,
# Prettier, tsc). Ends with each runner's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
scripts/build.sh || exit 1

scripts/lint.sh build 2>&1 | tee build/lint.log
lint_status=${PIPESTATUS[0]}

(cd build && ctest --output-on-failure -j"$(nproc)") 2>&1 | tee build/ctest.log
ctest_status=${PIPESTATUS[0]}

# The unit tests only: no front end, no window, no benchmarks. Optimised lightly and with line
# tables only, as sanitizer builds usually are: it builds in about two thirds of the time, and
# reports still name the file and line.
{
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DVX_BUILD_APP=OFF -DVX_SANITIZE=ON >/dev/null &&
    cmake --build build-asan -j"$(nproc)" &&
    (cd build-asan && ctest --output-on-failure -j"$(nproc)")
} 2>&1 | tee build/ctest-asan.log
asan_status=${PIPESTATUS[0]}

(cd frontend && npx vitest run --reporter=default) 2>&1 | tee build/vitest.log
vitest_status=${PIPESTATUS[0]}

python=/usr/bin/python3
[ -x "$python" ] || python=python3
(cd sidecar && "$python" -m pytest -q -p no:cacheprovider tests) 2>&1 | tee build/pytest.log
pytest_status=${PIPESTATUS[0]}

(cd frontend && npm run --silent lint) 2>&1 | tee build/lint-frontend.log
fe_lint_status=${PIPESTATUS[0]}

strip() { sed -e 's/\x1b\[[0-9;]*m//g' "$1"; }
ctest_counts() {  # <log>: "<passed> <failed>", or "0 1" when the run never reached its summary
  local total failed
  total=$(strip "$1" | sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' | tail -1)
  failed=$(strip "$1" | sed -nE 's/.* ([0-9]+) tests failed out of.*/\1/p' | tail -1)
  if [ -z "$total" ]; then echo "0 1"; else echo "$((total - ${failed:-0})) ${failed:-0}"; fi
}
read -r ctest_passed ctest_failed < <(ctest_counts build/ctest.log)
read -r asan_passed asan_failed < <(ctest_counts build/ctest-asan.log)
vitest_passed=$(strip build/vitest.log | sed -nE 's/^ *Tests +.*[^0-9]([0-9]+) passed.*/\1/p; s/^ *Tests +([0-9]+) passed.*/\1/p' | tail -1)
vitest_failed=$(strip build/vitest.log | sed -nE 's/^ *Tests +([0-9]+) failed.*/\1/p' | tail -1)
vitest_passed=${vitest_passed:-0} vitest_failed=${vitest_failed:-0}
pytest_summary=$(strip build/pytest.log | grep -E "^=* ?[0-9]+ (passed|failed|errors?|skipped)" | tail -1)
pytest_count() { echo "$pytest_summary" | grep -oE "[0-9]+ ($1)" | awk '{ n += $1 } END { print n + 0 }'; }
pytest_passed=$(pytest_count "passed")
pytest_failed=$(pytest_count "failed|errors?")
if [ "$pytest_status" -ne 0 ] && [ "$pytest_failed" -eq 0 ]; then pytest_failed=1; fi
lint_failed=$((lint_status == 0 ? 0 : 1))
fe_lint_failed=$((fe_lint_status == 0 ? 0 : 1))

echo
echo "== summaries =="
strip build/lint.log | grep -E "^lint \(C\+\+\): " | tail -1
strip build/ctest.log | grep -E "tests passed|tests failed out of" | tail -1
strip build/ctest-asan.log | grep -E "tests passed|tests failed out of" | tail -1 | sed 's/^/(ASan\/UBSan) /'
strip build/vitest.log | grep -E "^ *(Test Files|Tests) " | tail -2
echo "$pytest_summary"
echo "ctest: ${ctest_passed} passed, ${ctest_failed} failed"
echo "ctest (ASan/UBSan): ${asan_passed} passed, ${asan_failed} failed"
echo "vitest: ${vitest_passed} passed, ${vitest_failed} failed"
echo "pytest: ${pytest_passed} passed, ${pytest_failed} failed"
echo "lint (front end): $([ "$fe_lint_failed" -eq 0 ] && echo passed || echo failed) (eslint, prettier --check, tsc --noEmit)"
echo "total: $((ctest_passed + asan_passed + vitest_passed + pytest_passed)) passed, $((ctest_failed + asan_failed + vitest_failed + pytest_failed + lint_failed + fe_lint_failed)) failed"
[ "$lint_status" -eq 0 ] && [ "$ctest_status" -eq 0 ] && [ "$asan_status" -eq 0 ] && [ "$vitest_status" -eq 0 ] &&
  [ "$pytest_status" -eq 0 ] && [ "$fe_lint_status" -eq 0 ]
