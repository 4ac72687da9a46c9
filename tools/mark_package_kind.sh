#!/usr/bin/env bash
# Records in a built program which kind of package it ships in, as the updater needs to pick the
# right package from a release manifest: overwrites the three letters after the program's one
# "VELLUMORIX-PACKAGE-KIND=" marker. The packaging step runs it on the copy it packs.
#   tools/mark_package_kind.sh <program> DEB|NSS|MSI
set -euo pipefail
program=${1:?usage: mark_package_kind.sh <program> DEB|NSS|MSI}
kind=${2:?usage: mark_package_kind.sh <program> DEB|NSS|MSI}
case "$kind" in
  DEB | NSS | MSI) ;;
  *) echo "mark_package_kind: unknown package kind \"$kind\" (DEB, NSS or MSI)" >&2; exit 2 ;;
esac
tag="VELLUMORIX-PACKAGE-KIND="
mapfile -t offsets < <(LC_ALL=C grep -obUaF "$tag" "$program" | cut -d: -f1)
if [ "${#offsets[@]}" -ne 1 ]; then
  echo "mark_package_kind: expected one marker in $program, found ${#offsets[@]}" >&2
  exit 1
fi
printf '%s' "$kind" | dd of="$program" bs=1 seek=$((offsets[0] + ${#tag})) conv=notrunc status=none
