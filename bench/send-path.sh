#!/bin/bash
# What one connection's send path costs the system: quillet-post and Nyuu post
# the same file in 700 KiB articles to the loopback discard server under
# strace, which counts the calls that hand bytes to the socket and the bytes
# read from the posted file. Run by hand.
#
#   bench/send-path.sh BUILD_DIR [MIB]
#
#   BUILD_DIR   a build with -DQUILLET_BUILD_BENCH=ON
#   MIB         size of the posted file (default 256), kept as
#               /tmp/quillet-compare-MIB.bin (shared with compare-nyuu.sh)
# Environment: NYUU, a nyuu program; unset, Nyuu is installed from npm into a
# temporary folder.
#
# Prints, per poster: articles, bytes read from the file and their ratio to
# its size, opens of the file, socket write calls (write, writev, sendto,
# sendmsg) per article, and setsockopt calls.
set -euo pipefail

BUILD=$(cd "${1:?usage: send-path.sh BUILD_DIR [MIB]}" && pwd)
MIB=${2:-256}
QUILLET="$BUILD/cli/quillet-post"
SERVER="$BUILD/bench/nntp-discard-server"
FROM="Bench <bench@example.invalid>"
for program in "$QUILLET" "$SERVER" strace; do
    command -v "$program" >/dev/null || { echo "send-path.sh: $program is missing" >&2; exit 2; }
done

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
    if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

if [ -z "${NYUU:-}" ]; then
    npm install --silent --no-audit --no-fund --prefix "$WORK/npm" nyuu >/dev/null
    NYUU="$WORK/npm/node_modules/.bin/nyuu"
fi
FILE=/tmp/quillet-compare-$MIB.bin
if [ ! -f "$FILE" ] || [ "$(stat -c %s "$FILE")" -ne $((MIB * 1024 * 1024)) ]; then
    head -c $((MIB * 1024 * 1024)) /dev/urandom >"$FILE.part"
    mv "$FILE.part" "$FILE"
fi
SIZE=$(stat -c %s "$FILE")
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

echo "| poster | articles | bytes read from the file | read / size | opens of the file" \
    "| socket writes | writes per article | setsockopt |"
echo "|---|---|---|---|---|---|---|---|"
for poster in quillet nyuu; do
    "$SERVER" 0 0 0 >"$WORK/port" 2>"$WORK/server.err" &
    SERVER_PID=$!
    while [ ! -s "$WORK/port" ]; do sleep 0.05; done
    PORT=$(cat "$WORK/port")
    trace=(strace -f -qq -o "$WORK/trace" -e trace=openat,socket,read,pread64,write,writev,sendto,sendmsg,setsockopt)
    if [ "$poster" = quillet ]; then
        "${trace[@]}" "$QUILLET" -q --server "127.0.0.1:$PORT" --from "$FROM" \
            --groups alt.binaries.test --subject bench --split-size 700 --connections 1 \
            --retries 0 "$FILE" >"$WORK/out" 2>&1
    else
        "${trace[@]}" "$NYUU" -h 127.0.0.1 -P "$PORT" -n 1 -k 0 --check-tries 0 \
            --post-chunk-size 0 -a 700K -g alt.binaries.test -f "$FROM" -O \
            -o "$WORK/out.nzb" "$FILE" >"$WORK/out" 2>&1
    fi
    kill -TERM "$SERVER_PID"
    wait "$SERVER_PID" || true
    SERVER_PID=
    articles=$(sed -n 's/^nntp-discard-server: \([0-9]*\) articles.*/\1/p' "$WORK/server.err")
    # The file's descriptors (threads share them), the bytes read through
    # them, and the calls that write to a socket (not to the event
    # descriptors and pipes both event loops wake their threads with).
    awk -v file="$FILE" -v articles="$articles" -v size="$SIZE" -v poster="$poster" '
        function fd_of(line) { sub(/^[^(]*\(/, "", line); sub(/,.*/, "", line); return line }
        function result(line) { sub(/.*= /, "", line); sub(/ .*/, "", line); return line + 0 }
        {
            pid = $1; line = $0; sub(/^[0-9]+ +/, "", line)
            # A call another thread interrupted is split in two lines.
            if (line ~ /<unfinished \.\.\.>$/) { pending[pid] = line; next }
            if (line ~ /^<\.\.\. [a-z0-9]+ resumed>/) {
                rest = line; sub(/^<\.\.\. [a-z0-9]+ resumed>/, "", rest)
                line = pending[pid]; sub(/<unfinished \.\.\.>$/, "", line); line = line rest
            }
            if (line ~ /^openat\(/ && index(line, "\"" file "\"") && result(line) >= 0) {
                fds[result(line)] = 1; delete socks[result(line)]; opens++; next
            }
            if (line ~ /^socket\(/ && result(line) >= 0) { socks[result(line)] = 1; delete fds[result(line)]; next }
            if (line ~ /^(read|pread64)\(/ && (fd_of(line) in fds)) { bytes += result(line); next }
            if (line ~ /^(write|writev|sendto|sendmsg)\(/ && (fd_of(line) in socks))
                writes++
            if (line ~ /^setsockopt\(/) sockopts++
        }
        END {
            printf "| %s | %d | %d | %.3f | %d | %d | %.1f | %d |\n", poster, articles, bytes,
                   bytes / size, opens, writes, writes / articles, sockopts
        }' "$WORK/trace"
done
