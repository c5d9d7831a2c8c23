#!/usr/bin/env bash
# The main window under a real window manager (openbox on Xvfb), as a user
# meets it at each resolution given:
#  - its size is fixed: the window manager is told min = max size, and offers
#    no maximise action;
#  - three close-and-start cycles leave it where it stood: "Top" and "Left"
#    stay what they were before the first start, and the window's client
#    area stands there (below the frame's title bar, which is the window
#    manager's).
# A screenshot of the whole screen is taken in every cycle.
#   scripts/window-place-check.sh BUILD_DIR [OUTPUT_FOLDER [DPI...]]
# Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
out=${2:-"$build/window-place"}
shift $(($# >= 2 ? 2 : 1))
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || dpis=(96 120)

for tool in Xvfb openbox wmctrl xprop xwininfo xdotool import iconv; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
        exit 77
    fi
done
program="$build/app/quillet"
[ -x "$program" ] || { echo "no $program"; exit 1; }
mkdir -p "$out"

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Seconds to wait for a condition, checked every tenth of a second.
wait_for() {
    local tries=$(($1 * 10))
    shift
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

registry_value() { # FILE NAME -> decimal, or nothing
    iconv -f UTF-16 -t UTF-8 "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^\"$2\"=dword:\([0-9a-fA-F]*\)$/\1/p" | { read -r hex && echo $((16#$hex)); }
}

for dpi in "${dpis[@]}"; do
    home="$scratch/home-$dpi"
    config="$home/config/Varnox Quillet"
    mkdir -p "$config" "$home/data" "$home/run"
    chmod 700 "$home/run"
    # Where the window stood when a user last closed it.
    top=199
    left=300
    printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet]\n"Top"=dword:%08x\n"Left"=dword:%08x\n' \
        "$top" "$left" >"$config/registry.reg"

    exec 3>"$scratch/display-$dpi"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi "$dpi" -nolisten tcp >"$scratch/xvfb-$dpi.log" 2>&1 &
    pids+=($!)
    exec 3>&-
    wait_for 10 test -s "$scratch/display-$dpi" || { fail "Xvfb did not start"; continue; }
    export DISPLAY=":$(cat "$scratch/display-$dpi")"
    HOME="$home" openbox >"$scratch/openbox-$dpi.log" 2>&1 &
    pids+=($!)
    wait_for 10 wmctrl -m || { fail "openbox did not start"; continue; }

    for cycle in 1 2 3; do
        env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
            XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb QT_FONT_DPI="$dpi" \
            "$program" >"$scratch/quillet-$dpi-$cycle.log" 2>&1 &
        quillet=$!
        pids+=("$quillet")
        if ! wait_for 20 xdotool search --onlyvisible --name '^Quillet V3.0$'; then
            fail "$dpi dpi, cycle $cycle: the window did not appear"
            kill "$quillet" 2>/dev/null || true
            continue
        fi
        window=$(xdotool search --onlyvisible --name '^Quillet V3.0$' | head -n 1)
        sleep 1 # the window manager has framed and placed it
        hints=$(xprop -id "$window" WM_NORMAL_HINTS)
        min=$(sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
        max=$(sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
        [ -n "$min" ] && [ "$min" = "$max" ] ||
            fail "$dpi dpi: minimum size '$min', maximum size '$max'"
        actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
        if grep -q MAXIMIZE <<<"$actions"; then
            fail "$dpi dpi: the window manager offers to maximise: $actions"
        fi
        # Asked to maximise all the same, the window keeps its size (openbox
        # draws its maximise button disabled for such a window).
        if [ "$cycle" -eq 1 ]; then
            size=$(xwininfo -id "$window" | sed -n 's/.*\(Width\|Height\): *//p' | tr '\n' x)
            wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
            sleep 0.5
            after=$(xwininfo -id "$window" | sed -n 's/.*\(Width\|Height\): *//p' | tr '\n' x)
            [ "$size" = "$after" ] || fail "$dpi dpi: maximising changed the size from $size to $after"
        fi
        # Where the client area stands, and the frame around it.
        x=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
        y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
        read -r fl _ ft _ < <(xprop -id "$window" _NET_FRAME_EXTENTS |
            sed -n 's/.*= *//p' | tr -d ',') || true
        echo "$dpi dpi, cycle $cycle: size $min (max $max), client area at $x,$y" \
             "(frame at $((x - fl)),$((y - ft)))"
        # "Top" and "Left" count the toolkit's pixels, which the screen's
        # scale factor (dpi / 96) enlarges.
        wantX=$(((left * dpi + 48) / 96))
        wantY=$(((top * dpi + 48) / 96))
        [ "$x" -eq "$wantX" ] && [ "$y" -eq "$wantY" ] ||
            fail "$dpi dpi, cycle $cycle: the window stands at $x,$y, not $wantX,$wantY"
        import -window root "$out/place-$dpi-cycle$cycle.png"
        wmctrl -i -c "$window"
        wait_for 15 bash -c "! kill -0 $quillet" || fail "$dpi dpi, cycle $cycle: did not close"
        wait "$quillet" || true
        savedTop=$(registry_value "$config/registry.reg" Top)
        savedLeft=$(registry_value "$config/registry.reg" Left)
        echo "$dpi dpi, cycle $cycle: saved Top $savedTop, Left $savedLeft"
        [ "$savedTop" = "$top" ] && [ "$savedLeft" = "$left" ] ||
            fail "$dpi dpi, cycle $cycle: saved Top $savedTop, Left $savedLeft, not $top, $left"
    done
done

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s); screenshots in $out"
    exit 1
fi
echo "The window kept its size and place; screenshots in $out"
