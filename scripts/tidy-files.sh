#!/usr/bin/env bash
# clang-tidy (.clang-tidy, every warning an error) on the given C++ files, as
# CI (scripts/check-style.sh) and the pre-commit hook run it:
#   scripts/tidy-files.sh BUILD_DIR FILE...
# FILEs are paths relative to the repository's root. A header is checked
# through its own source file (HeaderFilterRegex brings it in); files the
# build does not compile are left out. Findings count in the given files
# only, not in the unchanged headers they include. BUILD_DIR must hold
# compile_commands.json and the generated files (moc) the sources include.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: tidy-files.sh BUILD_DIR FILE...}" && pwd)
shift
cd "$here"
[ $# -gt 0 ] || exit 0

mapfile -t units < <(
  for file in "$@"; do
    case "$file" in
      *.h) [ -f "${file%.h}.cpp" ] && echo "${file%.h}.cpp" ;;
      *.cpp) echo "$file" ;;
    esac
  done | sort -u | python3 -c '
import json, os, sys
db = {os.path.normpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for line in sys.stdin:
    path = os.path.normpath(os.path.join(sys.argv[2], line.strip()))
    if path in db:
        print(path)
' "$build/compile_commands.json" "$here")

echo "clang-tidy: ${#units[@]} of the files' sources are compiled in $build"
[ ${#units[@]} -eq 0 ] && exit 0
filter=$(printf '%s\n' "$@" |
  python3 -c 'import json, sys; print(json.dumps([{"name": l.strip()} for l in sys.stdin]))')
# Two at a time: the machines have few cores and the checks are per file.
printf '%s\0' "${units[@]}" |
  xargs -0 -n 1 -P 2 clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
    --line-filter="$filter"
echo "clang-tidy: clean"
