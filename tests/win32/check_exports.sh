#!/usr/bin/env bash
# Checks the plug-in DLL as the host's loader sees it: a PE32 DLL whose only
# export is vokFunction (undecorated), importing only the two host DLLs and
# Windows' own system DLLs - no compiler runtime DLL.
#   check_exports.sh OBJDUMP PLUGIN.vokw32
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")
fail=0
complain() { echo "check_exports: $dll: $*" >&2; fail=1; }

grep -q 'file format pei-i386' <<<"$dump" || complain "not a PE32 i386 file"
grep -Eq '^Magic[[:space:]]+010b' <<<"$dump" || complain "optional header is not PE32 (magic 010b)"
grep -q 'DLL$' <<<"$(sed -n '/^Characteristics/,/^$/p' <<<"$dump")" || complain "not marked as a DLL"

# The names of the export name table: lines "[   0] name" after its heading.
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]\+\([^[:space:]]\+\).*/\1/p')
if [[ "$exports" != "vokFunction" ]]; then
  complain "exports must be exactly vokFunction, found: $(tr '\n' ' ' <<<"$exports")"
fi

imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump")
for name in libvx.dll libvok.dll; do
  grep -qix "$name" <<<"$imports" || complain "does not import $name"
done
while read -r name; do
  [[ -z "$name" ]] && continue
  case "${name,,}" in
    libvx.dll | libvok.dll) ;;
    kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *) complain "imports $name, which is neither a host DLL nor a Windows system DLL" ;;
  esac
done <<<"$imports"

if ((fail)); then
  echo "--- objdump -p (exports and imports) ---" >&2
  grep -E 'DLL Name|^\s+\[ *[0-9]+\] ' <<<"$dump" >&2 || true
  exit 1
fi
echo "check_exports: $(basename "$dll"): PE32 DLL, export vokFunction, imports $(tr '\n' ' ' <<<"$imports")"
