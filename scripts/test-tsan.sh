#!/usr/bin/env bash
# The suites with threads of ours, built with ThreadSanitizer: the posting
# engine's part preparer reads and encodes on worker threads and hands the
# results to the event loop, and the discard server of the tests has threads
# of its own; this is where a data race would show. The suites are those
# labelled tsan in tests/*/CMakeLists.txt, and only their executables are
# built. Every suite runs ten times in a row (QUILLET_TSAN_REPEAT changes the
# count); their time-outs are QUILLET_TEST_TIME_SCALE times longer than
# written (cmake/QuilletTest.cmake), as the code runs several times slower.
#   scripts/test-tsan.sh [BUILD_DIR [REGEX]]   (default: build-tsan, every suite)
# REGEX (ctest -R) runs only the labelled suites whose names it matches.
# Qt's own internals are suppressed through scripts/tsan.supp.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-"$here/build-tsan"}")
select=(-L '^tsan$')
[ -z "${2:-}" ] || select+=(-R "$2")
repeat=${QUILLET_TSAN_REPEAT:-10}

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DQUILLET_TSAN=ON -DQUILLET_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$build"
# The labelled tests, and the executables they run, read from the test
# files CMake wrote: before the build, ctest itself cannot name them. A
# test's target is named after its executable; the ones that start
# quillet-post depend on it and bring it.
mapfile -t tests < <(ctest -N "${select[@]}" 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p')
mapfile -t targets < <(python3 - "$build" "${tests[@]}" <<'PY'
import os, re, sys
build, wanted = sys.argv[1], set(sys.argv[2:])
commands = {}
for folder, _, files in os.walk(build):
    if "CTestTestfile.cmake" in files:
        text = open(os.path.join(folder, "CTestTestfile.cmake")).read()
        for name, command in re.findall(r'add_test\(\[=\[(.+?)\]=\] "([^"]+)"', text):
            commands[name] = command
for name in sorted(wanted):
    if name not in commands:
        sys.exit(f"ThreadSanitizer: no command found for {name}")
    print(os.path.basename(commands[name]))
PY
)
# A stage that ran fewer of them than are labelled (a renamed test, a filter
# gone wrong) has checked nothing for them.
labelled=${#tests[@]}
if [ "$labelled" -eq 0 ] || [ ${#targets[@]} -ne "$labelled" ]; then
  echo "ThreadSanitizer: no test is labelled tsan${2:+ and matches $2}" >&2
  exit 1
fi
mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)
echo "ThreadSanitizer: $labelled suites, built from ${targets[*]}"
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Each runs $repeat times in a row, until the first report: a race that shows
# in one run of a few fails this stage, not a later unrelated change. Without
# address-space randomisation: ThreadSanitizer's fixed shadow layout does not
# fit the wider randomised mappings of recent kernels.
status=0
setarch "$(uname -m)" -R ctest --output-on-failure --parallel "$(nproc)" --timeout 600 \
  --repeat until-fail:"$repeat" "${select[@]}" | tee "$log" || status=$?
if [ "$status" -ne 0 ]; then
  # ctest lists what failed but not in which of its runs: count each test's
  # result lines up to its first that is not "Passed".
  awk -v repeat="$repeat" '
    match($0, /Test +#[0-9]+: [^ ]+ /) {
      split(substr($0, RSTART, RLENGTH), words, " ")
      name = words[3]
      if (name in failed) next
      runs[name]++
      if ($0 ~ /\*\*\*/) {
        failed[name] = 1
        result = $0
        sub(/.*\*\*\*/, "", result)
        sub(/ +[0-9.]+ sec.*/, "", result)
        printf "ThreadSanitizer: %s failed in run %d of %d (%s)\n", name, runs[name], repeat, result
      }
    }' "$log" >&2
  exit 1
fi
ran=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log")
if [ "${ran:-0}" -lt "$labelled" ]; then
  echo "ThreadSanitizer ran ${ran:-0} of $labelled labelled tests" >&2
  exit 1
fi
