#!/usr/bin/env bash
# The style checks of CI:
#   - clang-format --dry-run -Werror over every C++ source of the repository;
#   - clang-tidy (.clang-tidy, every warning an error) on the sources changed
#     since BASE (scripts/tidy-files.sh).
#
#   scripts/check-style.sh BUILD_DIR
#
# BUILD_DIR must hold a finished build (compile_commands.json and the moc
# output the sources include). Uncommitted changes count as changed. BASE is
#   - $QUILLET_TIDY_BASE when set (for a run that checks several merges);
#   - on a branch, where it left origin/main (or main);
#   - on main itself (CI's clean clone, where origin/main is HEAD), the first
#     parent of the newest merge: the last submission merged, with everything
#     committed on top of it. It depends on nothing but the history, so every
#     clone of a commit checks the same files, and it costs one submission's
#     files, not the whole tree's (clang-tidy takes seconds a file); the
#     pre-commit hook has checked each commit's files before;
#   - without a merge in the history, the previous commit.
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
if [ -z "$base" ]; then
  merge=$(git rev-list --first-parent --merges --max-count=1 HEAD)
  if [ -n "$merge" ]; then
    base=$(git rev-parse "$merge^1")
  elif git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null; then
    base=$(git rev-parse HEAD~1)
  fi
fi
if [ -z "$base" ]; then
  echo "clang-tidy: no earlier commit to compare with; skipped"
  exit 0
fi

mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h')
echo "clang-tidy: ${#changed[@]} C++ files changed since $(git rev-parse --short "$base")" \
  "($(git rev-list --count "$base..HEAD") commits)"
bash "$here/scripts/tidy-files.sh" "$build" "${changed[@]}"
