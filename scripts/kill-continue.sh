#!/usr/bin/env bash
# Kills quillet-post with SIGKILL at random moments of a batch and continues
# it, against a private INN server on loopback, then has nzbget fetch the NZB:
#
#   scripts/kill-continue.sh [BUILD_DIR] [RUNS]     (default build, 20)
#
# Each run posts a fresh batch (three files of random bytes, a description)
# to a group of its own over 4 connections with --nzb and --check, kills the
# poster at a random moment, then gives the same command again until it
# exits 0 (a continuation that is itself killed is not tried: one kill a run).
# Then, for the run:
#   - nzbget fetches the NZB; every file must be in its destination folder
#     (a complete job), byte for byte the file posted;
#   - the group must hold every part exactly once and the description once
#     (read back with XOVER: each subject once, as many as the batch has).
# Prints one line a run and the totals: kills, continuations, articles asked
# for with STAT, duplicate refusals, and any failure. Needs root (INN runs as
# user news) and nzbget; exits 1 when any run failed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$here/build"}
runs=${2:-20}
poster="$build/cli/quillet-post"
[[ -x $poster ]] || { echo "kill-continue: $poster is not built" >&2; exit 2; }
command -v nzbget >/dev/null || { echo "kill-continue: nzbget is not installed" >&2; exit 2; }
python=/usr/bin/python3

work=$(mktemp -d)
# INN runs as user news, which must reach its folder.
chmod 755 "$work"
mkdir -p "$work/inn"
cleanup() {
    bash "$here/scripts/inn-test-server.sh" stop "$work/inn" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
eval "$(bash "$here/scripts/inn-test-server.sh" start "$work/inn")"

# The poster's own settings and data folder (its journals) stay in here.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QUILLET_RETRY_PAUSE_MS=200
mkdir -p "$HOME"
journals="$XDG_DATA_HOME/Varnox Quillet/journals"

# Subjects of the group's articles, one a line (XOVER's subject field).
group_subjects() {
    "$python" - "$ANON_PORT" "$1" <<'EOF'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
f = s.makefile("rb")
def line():
    return f.readline().decode("utf-8", "replace").rstrip("\r\n")
line()
s.sendall(b"GROUP " + sys.argv[2].encode() + b"\r\n")
reply = line().split()
if reply[0] != "211" or reply[1] == "0":
    sys.exit(0)
s.sendall(("XOVER %s-%s\r\n" % (reply[2], reply[3])).encode())
if line().startswith("224"):
    while True:
        l = line()
        if l == ".":
            break
        print(l.split("\t")[1])
s.sendall(b"QUIT\r\n")
EOF
}

nzbget_fetch() { # NZB FOLDER
    local folder=$2
    mkdir -p "$folder"
    cat >"$folder/nzbget.conf" <<EOF
MainDir=$folder
DestDir=$folder/dest
InterDir=$folder/inter
QueueDir=$folder/queue
TempDir=$folder/tmp
NzbDir=$folder/nzb
ScriptDir=$folder/scripts
LockFile=$folder/nzbget.lock
LogFile=$folder/nzbget.log
Server1.Active=yes
Server1.Name=test
Server1.Level=0
Server1.Host=127.0.0.1
Server1.Port=$ANON_PORT
Server1.Connections=2
ControlPort=0
OutputMode=log
FileNaming=article
CrcCheck=yes
ParCheck=manual
ParRename=no
RarRename=no
DirectRename=no
Unpack=no
HealthCheck=none
DupeCheck=no
DiskSpace=0
ArticleInterval=1
EOF
    [[ -f /usr/share/nzbget/webui/nzbget.conf ]] &&
        echo "ConfigTemplate=/usr/share/nzbget/webui/nzbget.conf" >>"$folder/nzbget.conf"
    nzbget -c "$folder/nzbget.conf" "$1" >"$folder/output.log" 2>&1
}

kills=0 continuations=0 stats=0 duplicates=0 failed=0 articles_total=0
split_kb=100
# Run 0 is not killed: it measures how long a whole batch takes here (check
# included), and the kills fall anywhere in that time.
longest=0
for run in $(seq 0 "$runs"); do
    dir="$work/run$run"
    mkdir -p "$dir/files"
    group="alt.binaries.kill.r$run"
    bash "$here/scripts/inn-test-server.sh" newgroup "$work/inn" "$group" >/dev/null
    sizes=($((5000000 + RANDOM * 40)) $((2500000 + RANDOM * 10)) $((50000 + RANDOM)))
    files=()
    expected=1
    for i in 0 1 2; do
        head -c "${sizes[$i]}" /dev/urandom >"$dir/files/file$i.bin"
        files+=("$dir/files/file$i.bin")
        expected=$((expected + (sizes[i] + split_kb * 1024 - 1) / (split_kb * 1024)))
    done
    printf 'Run %s of the kill script.\n' "$run" >"$dir/description.txt"
    cmd=("$poster" --server "127.0.0.1:$ANON_PORT" --from "Jo Bloggs <jo@example.net>"
        --groups "$group" --subject "Kill run $run" --description-file "$dir/description.txt"
        --split-size "$split_kb" --connections 4 --nzb "$dir/batch.nzb" --check --check-wait 0
        "${files[@]}")

    if ((run == 0)); then
        started=$(date +%s%N)
        "${cmd[@]}" >"$dir/run0.log" 2>&1 && status=0 || status=$?
        longest=$("$python" -c "print(round(($(date +%s%N) - $started) / 1e9, 3))")
        delay=-
        killed=no
    else
        # A moment anywhere from the start-up to the end of the check.
        delay=$("$python" -c "import random; print(round(random.uniform(0.02, 0.9 * $longest), 3))")
        "${cmd[@]}" >"$dir/run0.log" 2>&1 &
        pid=$!
        sleep "$delay"
        killed=no
        if kill -9 "$pid" 2>/dev/null; then
            killed=yes
            kills=$((kills + 1))
        fi
        wait "$pid" 2>/dev/null && status=0 || status=$?
    fi
    tries=0
    while [[ $status -ne 0 ]] && ((tries < 5)); do
        tries=$((tries + 1))
        continuations=$((continuations + 1))
        "${cmd[@]}" >"$dir/run$tries.log" 2>&1 && status=0 || status=$?
        if asked=$(grep -o 'asking the server for [0-9]*' "$dir/run$tries.log"); then
            stats=$((stats + ${asked##* }))
        fi
    done
    dups=$(cat "$dir"/run*.log | grep -c 'already holds an article' || true)
    duplicates=$((duplicates + dups))
    problem=""
    [[ $status -eq 0 ]] || problem="exit $status after $tries continuations"
    if [[ -z $problem ]] && [[ -n "$(ls -A "$journals" 2>/dev/null)" ]]; then
        problem="a journal was left: $(ls "$journals")"
    fi

    # Every article exactly once on the server, the description once.
    if [[ -z $problem ]]; then
        group_subjects "$group" >"$dir/subjects.txt"
        count=$(wc -l <"$dir/subjects.txt")
        unique=$(sort -u "$dir/subjects.txt" | wc -l)
        descriptions=$(grep -c 'Post Description' "$dir/subjects.txt" || true)
        articles_total=$((articles_total + count))
        if [[ $count -ne $expected || $unique -ne $expected || $descriptions -ne 1 ]]; then
            problem="the group holds $count articles ($unique different subjects, $descriptions descriptions); the batch has $expected"
        fi
    fi
    # nzbget: a complete job, every file byte for byte in the destination.
    if [[ -z $problem ]]; then
        if ! nzbget_fetch "$dir/batch.nzb" "$dir/nzbget"; then
            problem="nzbget failed"
        else
            for file in "${files[@]}"; do
                got="$dir/nzbget/dest/batch/$(basename "$file")"
                if ! cmp -s "$file" "$got"; then
                    problem="$(basename "$file") is not in the destination folder as posted"
                    break
                fi
            done
        fi
    fi
    printf 'run %2d: killed %-3s at %5ss, %d continuation(s), %d STAT asked, %d duplicate refusal(s), %d articles: %s\n' \
        "$run" "$killed" "$delay" "$tries" "$( (grep -ho 'asking the server for [0-9]*' "$dir"/run*.log || true) | awk '{s+=$NF} END {print s+0}')" \
        "$dups" "$expected" "${problem:-ok}"
    if [[ -n $problem ]]; then
        failed=$((failed + 1))
        mkdir -p "$here/build/kill-continue-failures"
        cp -r "$dir" "$here/build/kill-continue-failures/run$run" 2>/dev/null || true
    fi
done
echo "a whole batch took ${longest}s here"
printf 'runs %d, kills %d, continuations %d, STAT asked %d, duplicate refusals %d, articles checked %d, failed runs %d\n' \
    "$runs" "$kills" "$continuations" "$stats" "$duplicates" "$articles_total" "$failed"
((failed == 0))
