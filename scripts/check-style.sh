#!/usr/bin/env bash
# The style checks of CI:
#   - clang-format --dry-run -Werror over every C++ source of the repository;
#   - clang-tidy (.clang-tidy, every warning an error) on the sources changed
#     since BASE.
#
#   scripts/check-style.sh BUILD_DIR
#
# BUILD_DIR must hold a finished build (compile_commands.json and the moc
# output the sources include). BASE is $QUILLET_TIDY_BASE when set; otherwise
# where this branch left origin/main (or main); on main itself, or when neither
# exists, the previous commit, so a CI run on a merge checks what the merge
# brought. Uncommitted changes count as changed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: check-style.sh BUILD_DIR}" && pwd)
cd "$here"

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"

base=${QUILLET_TIDY_BASE:-}
if [ -z "$base" ]; then
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      candidate=$(git merge-base HEAD "$ref" || true)
      if [ -n "$candidate" ] && [ "$candidate" != "$(git rev-parse HEAD)" ]; then
        base=$candidate
        break
      fi
    fi
  done
fi
if [ -z "$base" ] && git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null; then
  base=HEAD~1
fi
if [ -z "$base" ]; then
  echo "clang-tidy: no earlier commit to compare with; skipped"
  exit 0
fi

# Changed sources that the build compiles; a changed header brings its own
# source file, which is where its code is checked (HeaderFilterRegex).
mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h')
mapfile -t units < <(
  for file in "${changed[@]}"; do
    case "$file" in
      *.h) [ -f "${file%.h}.cpp" ] && echo "${file%.h}.cpp" ;;
      *) echo "$file" ;;
    esac
  done | sort -u | python3 -c '
import json, os, sys
db = {os.path.normpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for line in sys.stdin:
    path = os.path.normpath(os.path.join(sys.argv[2], line.strip()))
    if path in db:
        print(path)
' "$build/compile_commands.json" "$here")

echo "clang-tidy: ${#units[@]} changed sources since $(git rev-parse --short "$base")"
[ ${#units[@]} -eq 0 ] && exit 0
# Findings count in the changed files only, not in the unchanged headers
# they include.
filter=$(printf '%s\n' "${changed[@]}" |
  python3 -c 'import json, sys; print(json.dumps([{"name": l.strip()} for l in sys.stdin]))')
# Two at a time: the CI machine has few cores and the checks are per file.
printf '%s\0' "${units[@]}" |
  xargs -0 -n 1 -P 2 clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
    --line-filter="$filter"
echo "clang-tidy: clean"
