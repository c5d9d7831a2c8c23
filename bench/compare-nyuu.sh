#!/bin/sh
# Posts the same file over one connection to the same discard server with
# Quillet's engine (bench_posting) and with Nyuu, side by side.
#   bench/compare-nyuu.sh BUILD_DIR [MIB] [ROUNDS]
# Nyuu is installed from npm into a temporary folder and removed afterwards.
# It runs with "-n 1 -k 0 --check-tries 0 --post-chunk-size 0" (one
# connection, no post check; its published version fails against a server
# that answers at once without the last option) and 700 KiB articles, the
# part size bench_posting uses (--ssize 700).
set -eu

BUILD=${1:?usage: compare-nyuu.sh BUILD_DIR [MIB] [ROUNDS]}
MIB=${2:-256}
ROUNDS=${3:-2}
WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

npm install --silent --no-audit --no-fund --prefix "$WORK/npm" nyuu >/dev/null
NYUU="$WORK/npm/node_modules/.bin/nyuu"

head -c $((MIB * 1024 * 1024)) /dev/urandom >"$WORK/batch.bin"

"$BUILD/bench/nntp-discard-server" >"$WORK/port" &
SERVER_PID=$!
while [ ! -s "$WORK/port" ]; do sleep 0.1; done
PORT=$(cat "$WORK/port")
BYTES=$(stat -c %s "$WORK/batch.bin")

echo "file: $MIB MiB, one connection to the discard server on port $PORT"
round=1
while [ "$round" -le "$ROUNDS" ]; do
    echo "--- round $round"
    "$BUILD/bench/bench_posting" --port "$PORT" --ssize 700 --file "$WORK/batch.bin"
    /usr/bin/time -f "%e %U %S" -o "$WORK/nyuu.time" \
        "$NYUU" -h 127.0.0.1 -P "$PORT" -n 1 -k 0 --check-tries 0 --post-chunk-size 0 \
        -a 700K -g alt.binaries.test -f "Bench <bench@example.invalid>" -O -o "$WORK/out.nzb" \
        "$WORK/batch.bin" >/dev/null 2>"$WORK/nyuu.err" || { cat "$WORK/nyuu.err"; exit 1; }
    read -r wall user sys <"$WORK/nyuu.time"
    # Nyuu's article bytes are about the yEnc size of the file (2% escapes,
    # CR LF per 128 columns, headers): the file size x 1.0315 is within 0.5%.
    awk -v w="$wall" -v u="$user" -v s="$sys" -v b="$BYTES" 'BEGIN {
        a = b * 1.0315;
        printf "nyuu: about %.0f article bytes in %.3f s: %.1f MB/s\n", a, w, a / 1e6 / w;
        printf "nyuu: CPU %.3f s: %.3f CPU s/GiB (node start-up included)\n", u + s, (u + s) / (a / 1073741824) }'
    round=$((round + 1))
done
