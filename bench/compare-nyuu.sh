#!/bin/bash
# Posts the same file with quillet-post and with Nyuu to the same discard
# server, side by side, over several numbers of connections and two models of
# the network, and prints a Markdown table of medians. Run by hand; it takes
# a while (one connection through the modelled network is the slow cell).
#
#   bench/compare-nyuu.sh BUILD_DIR [MIB [ROUNDS]]
#
#   BUILD_DIR   a build with -DQUILLET_BUILD_BENCH=ON (cli/quillet-post and
#               bench/nntp-discard-server are taken from it)
#   MIB         size of the posted file (default 1024); it is made once as
#               /tmp/quillet-compare-MIB.bin and kept for later runs
#   ROUNDS      runs of each poster per cell (default 3), alternating
#               quillet, nyuu, quillet, nyuu, ...
# Environment:
#   CONNECTIONS "1 4 8 16"            the numbers of connections to compare
#   MODELS      "network loopback"    network: 50 ms before every reply and
#                                     10 MB/s per connection; loopback: neither;
#                                     cold: loopback with the page cache dropped
#                                     before every run (root only)
#   NYUU        path to a nyuu program; unset, Nyuu is installed from npm into
#               a temporary folder that goes afterwards
#
# Both post 700 KiB articles (quillet-post --split-size 700, nyuu -a 700K) to
# one group. Nyuu runs with "-k 0 --check-tries 0 --post-chunk-size 0": no post
# check (the discard server keeps nothing), and its published version fails
# against a server that answers at once without the last option.
#
# For each cell: the median wall time, CPU time (user + sys) and peak resident
# memory (/usr/bin/time), each with the ratio quillet / nyuu; the article bytes
# are what the server received (it is restarted for every run). With the
# network model the table also gives each poster's share of the modelled
# capacity: article bytes / wall time / (connections x 10 MB/s).
set -euo pipefail

BUILD=$(cd "${1:?usage: compare-nyuu.sh BUILD_DIR [MIB [ROUNDS]]}" && pwd)
MIB=${2:-1024}
ROUNDS=${3:-3}
CONNECTIONS=${CONNECTIONS:-"1 4 8 16"}
MODELS=${MODELS:-"network loopback"}
DELAY_MS=50
CAP_MB=10
GROUP=alt.binaries.test
FROM="Bench <bench@example.invalid>"

QUILLET="$BUILD/cli/quillet-post"
SERVER="$BUILD/bench/nntp-discard-server"
for program in "$QUILLET" "$SERVER" /usr/bin/time; do
    [ -x "$program" ] || { echo "compare-nyuu.sh: $program is missing" >&2; exit 2; }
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
NYUU_VERSION=$("$NYUU" --version 2>&1 | tr -d '\n' || true)

FILE=/tmp/quillet-compare-$MIB.bin
if [ ! -f "$FILE" ] || [ "$(stat -c %s "$FILE")" -ne $((MIB * 1024 * 1024)) ]; then
    head -c $((MIB * 1024 * 1024)) /dev/urandom >"$FILE.part"
    mv "$FILE.part" "$FILE"
fi
# quillet-post reads its accounts from here; an empty store is the default
# account, and the options give it everything else.
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# Starts the discard server for one run; sets PORT.
start_server() { # DELAY_MS CAP_MB
    "$SERVER" 0 "$1" "$2" >"$WORK/port" 2>"$WORK/server.err" &
    SERVER_PID=$!
    while [ ! -s "$WORK/port" ]; do
        kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.err" >&2; exit 1; }
        sleep 0.05
    done
    PORT=$(cat "$WORK/port")
    : >"$WORK/port"
}

# Stops it; sets ARTICLES and BYTES as it counted them.
stop_server() {
    kill -TERM "$SERVER_PID"
    wait "$SERVER_PID" || true
    SERVER_PID=
    read -r ARTICLES BYTES < <(sed -n \
        's/^nntp-discard-server: \([0-9]*\) articles, \([0-9]*\) bytes.*/\1 \2/p' \
        "$WORK/server.err") || { ARTICLES=0 BYTES=0; }
}

# One run of one poster; appends "WALL CPU RSS_KB BYTES" to $WORK/POSTER.
run_one() { # POSTER CONNECTIONS DELAY_MS CAP_MB
    local poster=$1 n=$2 status=0
    if [ "$COLD" = 1 ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    fi
    start_server "$3" "$4"
    if [ "$poster" = quillet ]; then
        /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" \
            "$QUILLET" -q --server "127.0.0.1:$PORT" --from "$FROM" --groups "$GROUP" \
            --subject bench --split-size 700 --connections "$n" --retries 0 \
            "$FILE" >"$WORK/out" 2>&1 || status=$?
    else
        /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" \
            "$NYUU" -h 127.0.0.1 -P "$PORT" -n "$n" -k 0 --check-tries 0 \
            --post-chunk-size 0 -a 700K -g "$GROUP" -f "$FROM" -O -o "$WORK/out.nzb" \
            "$FILE" >"$WORK/out" 2>&1 || status=$?
    fi
    stop_server
    if [ "$status" -ne 0 ]; then
        echo "compare-nyuu.sh: $poster with $n connections failed ($status):" >&2
        tail -n 20 "$WORK/out" >&2
        exit 1
    fi
    local wall user sys rss
    read -r wall user sys rss <"$WORK/time"
    local cpu
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    echo "$wall $cpu $rss $BYTES" >>"$WORK/$poster"
    printf '  %-7s n=%-2s %7.2f s wall, %6.2f s CPU, %4d MiB, %d articles\n' "$poster" "$n" \
        "$wall" "$cpu" $((rss / 1024)) "$ARTICLES" >&2
}

# The median of column COLUMN of FILE.
median() { # FILE COLUMN
    cut -d ' ' -f "$2" "$1" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

TABLE="$WORK/table"
echo "Posting a $MIB MiB file in 700 KiB articles; $ROUNDS rounds per cell; nyuu $NYUU_VERSION." >&2
echo "uptime before: $(uptime)" >&2
for model in $MODELS; do
    case $model in
    network) delay=$DELAY_MS cap=$CAP_MB COLD=0 ;;
    loopback) delay=0 cap=0 COLD=0 ;;
    cold) delay=0 cap=0 COLD=1 ;;
    *) echo "compare-nyuu.sh: unknown model $model" >&2; exit 2 ;;
    esac
    for n in $CONNECTIONS; do
        echo "$model, $n connections" >&2
        rm -f "$WORK/quillet" "$WORK/nyuu"
        round=1
        while [ "$round" -le "$ROUNDS" ]; do
            run_one quillet "$n" "$delay" "$cap"
            run_one nyuu "$n" "$delay" "$cap"
            round=$((round + 1))
        done
        line="$model $n"
        for poster in quillet nyuu; do
            line="$line $(median "$WORK/$poster" 1) $(median "$WORK/$poster" 2)"
            line="$line $(median "$WORK/$poster" 3) $(median "$WORK/$poster" 4)"
        done
        echo "$line" >>"$TABLE"
    done
done
echo "uptime after: $(uptime)" >&2

echo
echo "| model | conns | wall quillet | wall nyuu | ratio | CPU quillet | CPU nyuu | ratio" \
    "| RSS quillet | RSS nyuu | ratio | MB/s quillet | MB/s nyuu | capacity quillet | capacity nyuu |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
awk -v cap="$CAP_MB" '{
    model = $1; n = $2
    qw = $3; qc = $4; qm = $5 / 1024; qb = $6
    nw = $7; nc = $8; nm = $9 / 1024; nb = $10
    if (model == "network") {
        qs = sprintf("%.0f %%", 100 * qb / 1e6 / qw / (n * cap))
        ns = sprintf("%.0f %%", 100 * nb / 1e6 / nw / (n * cap))
    } else {
        qs = "-"; ns = "-"
    }
    printf "| %s | %d | %.2f s | %.2f s | %.2f | %.2f s | %.2f s | %.2f | %.0f MiB | %.0f MiB | %.2f |" \
           " %.1f | %.1f | %s | %s |\n",
           model, n, qw, nw, qw / nw, qc, nc, qc / nc, qm, nm, qm / nm,
           qb / 1e6 / qw, nb / 1e6 / nw, qs, ns
}' "$TABLE"
echo
echo "Medians of $ROUNDS runs each; MB/s is 10^6 article bytes (as the server counted them) per" \
    "second of wall time; network: $DELAY_MS ms before every reply and $CAP_MB MB/s per connection."
# A poster that waits for each reply before the next step (POST, 340, article,
# 240) spends two delays per article beside the transfer, so one connection
# cannot pass article / (2 x delay + article / cap - 20 ms) however fast it is
# (the server lets an idle connection catch up by 20 ms).
awk -v d="$DELAY_MS" -v c="$CAP_MB" 'BEGIN {
    a = 716800 * 1.0315 / 1e6; ceiling = a / (2 * d / 1000 + a / c - 0.020)
    printf "Lock-step ceiling per connection in the network model: about %.1f MB/s (%.0f %% of the cap).\n",
           ceiling, 100 * ceiling / c }'
