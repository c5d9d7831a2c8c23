#!/usr/bin/env bash
# A private, throw-away INN server on 127.0.0.1 for end-to-end tests.
#
#   scripts/inn-test-server.sh start DIR          set up an instance under DIR and start it
#   scripts/inn-test-server.sh stop DIR           stop every daemon the instance runs
#   scripts/inn-test-server.sh newgroup DIR NAME  create a postable group at run time
#   scripts/inn-test-server.sh cancel DIR '<ID>'  remove an article; its Message-ID
#                                                 stays in the history
#
# DIR must exist (e.g. from mktemp -d); all state lives in it, nothing outside
# is touched. `start` prints shell-style lines on stdout:
#   ANON_PORT=...      nnrpd that lets anyone post
#   AUTH_PORT=...      nnrpd that requires AUTHINFO USER/PASS
#   USER=... PASSWORD=...
#   INNCONF=...        the instance's inn.conf, for INN's own tools
#   INND_PORT=...      innd itself (peer feeding; the readers post through it)
#   POSTABLE_GROUPS=alt.binaries.test,alt.test
#   READONLY_GROUPS=alt.test.readonly,control,control.cancel,junk
#   TLS_PORT=...       (only with INN_TEST_TLS_CERT) nnrpd -S: implicit TLS,
#                      then AUTHINFO USER/PASS as on AUTH_PORT
# and returns once every port answers.
#
# With INN_TEST_TLS_CERT and INN_TEST_TLS_KEY naming a PEM certificate (its
# chain after it) and its key, `start` also runs a TLS reader on TLS_PORT; the
# files are copied into DIR, so a test may make them in its own temporary
# folder. Needs root: INN's daemons insist on
# running as user news.
#
# With INN_TEST_OWNER_PID set, `start` also leaves a watcher that stops the
# instance when that process ends, so that a test that crashes leaves no
# daemons behind.
set -euo pipefail

inn_bin=/usr/lib/news/bin
postable_groups=(alt.binaries.test alt.test)
readonly_groups=(alt.test.readonly control control.cancel junk)
# Big enough for a 2 MB article plus headers.
max_article_bytes=4000000

die() {
    echo "inn-test-server: $*" >&2
    exit 1
}

usage() {
    echo "usage: $0 start DIR | stop DIR | newgroup DIR NAME | cancel DIR '<ID>'" >&2
    exit 2
}

# Runs a command as user news, with the instance's configuration.
as_news() {
    runuser -u news -g news -- env INNCONF="$innconf" "$@"
}

# Four distinct free TCP ports on loopback.
free_ports() {
    /usr/bin/python3 - <<'EOF'
import socket
sockets = []
for _ in range(4):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    sockets.append(s)
print(" ".join(str(s.getsockname()[1]) for s in sockets))
EOF
}

# Waits until PORT greets with a 2xx reply, as long as the daemon NAME runs.
wait_for_port() {
    local port=$1 name=$2 line
    for _ in $(seq 1 150); do
        kill -0 -- "-$(cat "$dir/run/$name.group")" 2>/dev/null || return 1
        line=$( (exec 3<>"/dev/tcp/127.0.0.1/$port" && IFS= read -r -t 5 line <&3 && echo "$line") 2>/dev/null || true)
        case "$line" in 2*) return 0 ;; esac
        sleep 0.1
    done
    return 1
}

# Waits until PORT accepts a connection, as long as the daemon NAME runs (a
# TLS port says nothing before a handshake).
wait_for_listener() {
    local port=$1 name=$2
    for _ in $(seq 1 150); do
        kill -0 -- "-$(cat "$dir/run/$name.group")" 2>/dev/null || return 1
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    return 1
}

# Starts a command in its own session so that stop can end it and every child
# it forks (nnrpd forks one per connection) with one signal to the group.
start_daemon() {
    local name=$1
    shift
    # shellcheck disable=SC2016 # the inner shell expands them
    as_news setsid sh -c 'echo $$ > "$0"; exec "$@"' "$dir/run/$name.group" "$@" \
        >>"$dir/log/$name.out" 2>&1 </dev/null &
    for _ in $(seq 1 50); do
        [ -s "$dir/run/$name.group" ] && return 0
        sleep 0.05
    done
    die "$name did not start"
}

write_config() {
    local innd_port=$1
    mkdir -p "$dir"/{etc,db,log,run,tmp,http} "$dir"/spool/{articles,overview,incoming,outgoing,archive}
    # The stock control files and filters; what only root may read is rewritten
    # below or not needed.
    local file
    for file in /etc/news/*; do
        if [ -r "$file" ]; then cp -r "$file" "$dir/etc/"; fi
    done
    cat >"$dir/etc/inn.conf" <<EOF
domain:             example.test
pathhost:           quillet-test.example.test
server:             127.0.0.1
bindaddress:        127.0.0.1
port:               $innd_port
nnrpdpostport:      $innd_port
mta:                "/bin/true %s"
ovmethod:           tradindexed
hismethod:          hisv6
enableoverview:     true
wireformat:         true
storeonxref:        true
artcutoff:          0
maxartsize:         $max_article_bytes
localmaxartsize:    $max_article_bytes
doinnwatch:         false
nnrpdloadlimit:     0
pgpverify:          false
logsitename:        false
pathnews:           /usr/lib/news
pathbin:            /usr/lib/news/bin
pathcontrol:        /usr/lib/news/bin/control
pathfilter:         $dir/etc/filter
pathetc:            $dir/etc
pathdb:             $dir/db
pathlog:            $dir/log
pathrun:            $dir/run
pathtmp:            $dir/tmp
pathhttp:           $dir/http
pathspool:          $dir/spool
patharticles:       $dir/spool/articles
pathoverview:       $dir/spool/overview
pathincoming:       $dir/spool/incoming
pathoutgoing:       $dir/spool/outgoing
patharchive:        $dir/spool/archive
EOF
    if [ -n "${INN_TEST_TLS_CERT:-}" ]; then
        cp "$INN_TEST_TLS_CERT" "$dir/etc/tls-cert.pem"
        cp "$INN_TEST_TLS_KEY" "$dir/etc/tls-key.pem"
        cat >>"$dir/etc/inn.conf" <<EOF
tlscertfile:        $dir/etc/tls-cert.pem
tlskeyfile:         $dir/etc/tls-key.pem
EOF
    fi
    # One file per article, in wire format.
    cat >"$dir/etc/storage.conf" <<'EOF'
method tradspool {
    newsgroups: *
    class: 0
}
EOF
    echo 'ME:!*/!local::' >"$dir/etc/newsfeeds"
    # The reader daemons hand posts to innd as a local peer.
    cat >"$dir/etc/incoming.conf" <<'EOF'
peer ME {
    hostname: "localhost, 127.0.0.1, ::1"
}
EOF
    cat >"$dir/etc/readers-anonymous.conf" <<'EOF'
auth "local" {
    hosts: "localhost, 127.0.0.1, ::1"
    default: "<localhost>"
}
access "local" {
    users: "<localhost>"
    newsgroups: "*"
    access: RPA
}
EOF
    cat >"$dir/etc/readers-logon.conf" <<EOF
auth "users" {
    hosts: "*"
    auth: "ckpasswd -f $dir/etc/passwd"
}
access "users" {
    users: "*"
    newsgroups: "*"
    access: RPA
}
EOF
    echo "$user:$(openssl passwd -5 "$password")" >"$dir/etc/passwd"

    # The groups of the set-up count as old, so that NEWGROUPS lists only the
    # groups created at run time (2020-01-01).
    local created=1577836800 group
    : >"$dir/db/active"
    : >"$dir/db/active.times"
    : >"$dir/db/newsgroups"
    for group in "${postable_groups[@]}"; do
        echo "$group 0000000000 0000000001 y" >>"$dir/db/active"
    done
    for group in "${readonly_groups[@]}"; do
        echo "$group 0000000000 0000000001 n" >>"$dir/db/active"
    done
    for group in "${postable_groups[@]}" "${readonly_groups[@]}"; do
        echo "$group $created quillet-test" >>"$dir/db/active.times"
    done
    : >"$dir/db/history"
    chown -R news:news "$dir"
    chmod 755 "$dir"
    # nnrpd refuses a key that others may read.
    if [ -f "$dir/etc/tls-key.pem" ]; then chmod 600 "$dir/etc/tls-key.pem"; fi
    as_news test -r "$innconf" || die "user news cannot reach $dir; choose a directory under /tmp"
    (cd "$dir/db" && as_news "$inn_bin/makedbz" -i -o -s 10000) >>"$dir/log/setup.out" 2>&1 ||
        die "makedbz failed (see $dir/log/setup.out)"
}

stop_instance() {
    local name pgid
    if [ -f "$dir/run/innd.group" ]; then
        as_news "$inn_bin/ctlinnd" -t 10 shutdown "test over" >/dev/null 2>&1 || true
    fi
    for name in nnrpd-anonymous nnrpd-logon nnrpd-tls innd; do
        [ -s "$dir/run/$name.group" ] || continue
        pgid=$(cat "$dir/run/$name.group")
        kill -TERM -- "-$pgid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 -- "-$pgid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$pgid" 2>/dev/null || true
        rm -f "$dir/run/$name.group"
    done
}

command=${1:-}
[ $# -ge 2 ] || usage
[ "$(id -u)" -eq 0 ] || die "must be run as root: INN's daemons run as user news"
dir=$(cd "$2" && pwd) || die "no such directory: $2"
innconf=$dir/etc/inn.conf

case "$command" in
start)
    [ -x "$inn_bin/innd" ] || die "INN is not installed (scripts/install-deps.sh installs inn2)"
    if [ -n "${INN_TEST_OWNER_PID:-}" ]; then
        touch "$dir/watched"
        setsid bash "${BASH_SOURCE[0]}" watch "$dir" "$INN_TEST_OWNER_PID" $$ >/dev/null 2>&1 </dev/null &
    fi
    user=quillet
    password=$(openssl rand -hex 12)
    # Another program may take a chosen port before a daemon binds it: then
    # the whole instance starts again on new ports.
    for attempt in 1 2 3; do
        read -r innd_port anon_port auth_port tls_port < <(free_ports)
        write_config "$innd_port"
        start_daemon innd "$inn_bin/innd" -f
        if wait_for_port "$innd_port" innd; then
            start_daemon nnrpd-anonymous "$inn_bin/nnrpd" -D -f -n -b 127.0.0.1 -p "$anon_port" \
                -c "$dir/etc/readers-anonymous.conf"
            start_daemon nnrpd-logon "$inn_bin/nnrpd" -D -f -n -b 127.0.0.1 -p "$auth_port" \
                -c "$dir/etc/readers-logon.conf"
            if [ -n "${INN_TEST_TLS_CERT:-}" ]; then
                start_daemon nnrpd-tls "$inn_bin/nnrpd" -D -f -n -S -b 127.0.0.1 -p "$tls_port" \
                    -c "$dir/etc/readers-logon.conf"
            fi
            if wait_for_port "$anon_port" nnrpd-anonymous && wait_for_port "$auth_port" nnrpd-logon &&
                { [ -z "${INN_TEST_TLS_CERT:-}" ] || wait_for_listener "$tls_port" nnrpd-tls; }; then
                break
            fi
        fi
        stop_instance
        [ "$attempt" -lt 3 ] || die "the server did not answer (see $dir/log)"
    done
    {
        echo "ANON_PORT=$anon_port"
        echo "AUTH_PORT=$auth_port"
        echo "USER=$user"
        echo "PASSWORD=$password"
        echo "INNCONF=$innconf"
        echo "INND_PORT=$innd_port"
        echo "POSTABLE_GROUPS=$(IFS=,; echo "${postable_groups[*]}")"
        echo "READONLY_GROUPS=$(IFS=,; echo "${readonly_groups[*]}")"
        if [ -n "${INN_TEST_TLS_CERT:-}" ]; then echo "TLS_PORT=$tls_port"; fi
    } | tee "$dir/instance.env"
    ;;
watch)
    # Ends by itself once the instance was stopped the ordinary way.
    while [ -f "$dir/watched" ] && kill -0 "${3:?}" 2>/dev/null; do
        sleep 1
    done
    if [ -f "$dir/watched" ]; then
        # A start still under way would launch daemons after this stop.
        while kill -0 "${4:?}" 2>/dev/null; do
            sleep 0.2
        done
        stop_instance
    fi
    ;;
stop)
    rm -f "$dir/watched"
    stop_instance
    ;;
newgroup)
    [ $# -ge 3 ] || usage
    as_news "$inn_bin/ctlinnd" -t 10 newgroup "$3" y quillet-test >/dev/null ||
        die "ctlinnd newgroup $3 failed"
    ;;
cancel)
    [ $# -ge 3 ] || usage
    case "$3" in
    '<'*'>') ;;
    *) die "cancel takes a Message-ID in angle brackets" ;;
    esac
    as_news "$inn_bin/ctlinnd" -t 10 cancel "$3" >/dev/null ||
        die "ctlinnd cancel $3 failed"
    ;;
*)
    usage
    ;;
esac
