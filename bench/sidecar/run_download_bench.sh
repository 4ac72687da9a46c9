#!/bin/sh
# Download throughput of the engine's downloader against a plain `curl -o` of the same file from
# the loopback test server, and its CPU time per MiB.
#   bench/sidecar/run_download_bench.sh [build-dir] [MiB] [rounds]
set -eu
build=${1:-build}
mib=${2:-512}
rounds=${3:-5}
bench="$build/bench/sidecar/download_bench"
[ -x "$bench" ] || { echo "build the download_bench target first ($bench)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$bench" serve "$mib" "$work/port" &
server_pid=$!
i=0
while [ ! -s "$work/port" ]; do
  i=$((i + 1)); [ "$i" -le 600 ] || { echo "server did not start" >&2; exit 1; }
  sleep 0.1
done
url="http://127.0.0.1:$(cat "$work/port")/file"
bytes=$((mib * 1048576))

# The best of the rounds for each side, so that a stray pause on the machine counts against neither.
results="$work/results"
: > "$results"
r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  rm -f "$work/curl.bin" "$work/vx.bin"
  curl_times=$("$bench" time curl -s -o "$work/curl.bin" "$url")
  vx_times=$("$bench" fetch "$url" "$work/vx.bin" "$bytes")
  [ "$(stat -c %s "$work/curl.bin")" -eq "$bytes" ] || { echo "curl got a wrong size" >&2; exit 1; }
  cmp -s "$work/curl.bin" "$work/vx.bin" || { echo "downloads differ" >&2; exit 1; }
  echo "$curl_times $vx_times" >> "$results"
  echo "round $r: curl -o / download_file wall and CPU seconds: $curl_times / $vx_times"
done

awk -v mib="$mib" -v rounds="$rounds" '
  NR == 1 || $1 < cw { cw = $1; cc = $2 }
  NR == 1 || $3 < vw { vw = $3; vc = $4 }
  END {
    printf "file: %d MiB, best of %d rounds\n", mib, rounds
    printf "curl -o:       %.1f MiB/s, CPU %.3f ms/MiB\n", mib / cw, cc * 1000 / mib
    printf "download_file: %.1f MiB/s, CPU %.3f ms/MiB\n", mib / vw, vc * 1000 / mib
    printf "throughput ratio (download_file / curl -o): %.3f (goal >= 0.9)\n", cw / vw
  }' "$results"
