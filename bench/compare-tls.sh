#!/bin/sh
# Posting over TLS against plain posting, and Nyuu over TLS against plain Nyuu,
# all over one connection to the same loopback discard server. stunnel4 is the
# TLS front (a certificate made here, trusted by its fingerprint by Quillet and
# through NODE_EXTRA_CA_CERTS by Nyuu, so both check it).
#   bench/compare-tls.sh BUILD_DIR [MIB] [ROUNDS]
# Nyuu is installed from npm into a temporary folder and removed afterwards,
# with the options bench/compare-nyuu.sh explains.
set -eu

BUILD=${1:?usage: compare-tls.sh BUILD_DIR [MIB] [ROUNDS]}
MIB=${2:-256}
ROUNDS=${3:-2}
WORK=$(mktemp -d)
SERVER_PID=
STUNNEL_PID=
cleanup() {
    [ -n "$STUNNEL_PID" ] && kill "$STUNNEL_PID" 2>/dev/null || true
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

command -v stunnel4 >/dev/null || { echo "stunnel4 is missing (scripts/install-deps.sh)" >&2; exit 1; }
npm install --silent --no-audit --no-fund --prefix "$WORK/npm" nyuu >/dev/null
NYUU="$WORK/npm/node_modules/.bin/nyuu"

head -c $((MIB * 1024 * 1024)) /dev/urandom >"$WORK/batch.bin"
BYTES=$(stat -c %s "$WORK/batch.bin")

"$BUILD/bench/nntp-discard-server" >"$WORK/port" &
SERVER_PID=$!
while [ ! -s "$WORK/port" ]; do sleep 0.1; done
PORT=$(cat "$WORK/port")

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
    -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
FINGERPRINT=$(openssl x509 -in "$WORK/cert.pem" -noout -fingerprint -sha256)
TLS_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/stunnel.conf" <<CONF
foreground = yes
pid =
debug = 3
output = $WORK/stunnel.log
[nntps]
accept = 127.0.0.1:$TLS_PORT
connect = 127.0.0.1:$PORT
cert = $WORK/cert.pem
key = $WORK/key.pem
CONF
stunnel4 "$WORK/stunnel.conf" &
STUNNEL_PID=$!
while ! (exec 3<>"/dev/tcp/127.0.0.1/$TLS_PORT") 2>/dev/null; do sleep 0.1; done

nyuu() { # label, then Nyuu's connection options
    label=$1
    shift
    /usr/bin/time -f "%e %U %S" -o "$WORK/nyuu.time" \
        env NODE_EXTRA_CA_CERTS="$WORK/cert.pem" "$NYUU" "$@" -n 1 -k 0 --check-tries 0 \
        --post-chunk-size 0 -a 700K -g alt.binaries.test -f "Bench <bench@example.invalid>" -O \
        -o "$WORK/out.nzb" "$WORK/batch.bin" >/dev/null 2>"$WORK/nyuu.err" || { cat "$WORK/nyuu.err"; exit 1; }
    read -r wall user sys <"$WORK/nyuu.time"
    awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v b="$BYTES" 'BEGIN {
        a = b * 1.0315;
        printf "nyuu %s: about %.0f article bytes in %.3f s: %.1f MB/s, CPU %.3f s\n", l, a, w, a / 1e6 / w, u + s }'
}

echo "file: $MIB MiB, one connection; discard server on port $PORT, stunnel4 TLS front on $TLS_PORT"
round=1
while [ "$round" -le "$ROUNDS" ]; do
    echo "--- round $round"
    echo "quillet plain:"
    "$BUILD/bench/bench_posting" --port "$PORT" --ssize 700 --file "$WORK/batch.bin" | grep -E 'MB/s|CPU'
    echo "quillet TLS:"
    "$BUILD/bench/bench_posting" --port "$TLS_PORT" --tls-fingerprint "$FINGERPRINT" --ssize 700 \
        --file "$WORK/batch.bin" | grep -E 'MB/s|CPU'
    nyuu plain -h 127.0.0.1 -P "$PORT"
    nyuu TLS -h localhost -P "$TLS_PORT" -S
    round=$((round + 1))
done
