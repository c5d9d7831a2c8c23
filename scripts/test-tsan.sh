#!/usr/bin/env bash
# The engine and dialogue tests, and quillet-post's own, built with
# ThreadSanitizer: the posting engine's checksum and part workers hand their
# results to the event loop, and this is where a data race would show. Every
# suite runs ten times in a row (QUILLET_TSAN_REPEAT changes the count).
#   scripts/test-tsan.sh [BUILD_DIR]        (default: build-tsan)
# Qt's own internals are suppressed through scripts/tsan.supp.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$here/build-tsan"}

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DQUILLET_TSAN=ON -DQUILLET_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)" --target \
  tst_posting_PostingEngine tst_posting_PostingConnections tst_posting_ArticleCheck \
  tst_posting_FileCrc tst_groups_ListDialogue tst_groups_UpdateDialogue \
  tst_app_ProgressDisplay tst_app_MainWindow \
  tst_cli_QuilletPost quillet-post
cd "$build"
# The suites are those labelled tsan; a stage that ran fewer of them than are
# labelled (a renamed test, a filter gone wrong) has checked nothing for them.
labelled=$(ctest -N -L '^tsan$' | sed -n 's/^Total Tests: //p')
# Without address-space randomisation: ThreadSanitizer's fixed shadow layout
# does not fit the wider randomised mappings of recent kernels.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Each runs ten times in a row, until the first report: a race that shows in
# one run of a few fails this stage, not a later unrelated change.
setarch "$(uname -m)" -R ctest --output-on-failure --parallel "$(nproc)" --timeout 600 \
  --repeat until-fail:"${QUILLET_TSAN_REPEAT:-10}" -L '^tsan$' | tee "$log"
ran=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log")
if [ "${ran:-0}" -lt "${labelled:-1}" ] || [ "${labelled:-0}" -eq 0 ]; then
  echo "ThreadSanitizer ran ${ran:-0} of ${labelled:-0} labelled tests" >&2
  exit 1
fi
