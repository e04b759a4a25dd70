#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian package on this machine for real, checks what only an installed package
# shows, and purges it again (always, through the trap):
# - the postinst gave the opener cap_sys_admin=ep, and nothing is setuid;
# - the program, started as user nobody on this machine's own bus (no VELDRO32_* variable), ends
#   in "Device not found." (this machine has no Quarnel): its window under Xvfb is the same, pixel
#   for pixel, as the window of a run on the example bus without a board;
# - the purge leaves none of the package's files and dpkg forgets it.
# This changes the system, so it runs only as root with dpkg and apt-get, and only when morvane is
# not installed already; otherwise it says why and exits 77.
# Usage: package_install.sh <morvane_*.deb>
set -euo pipefail
deb=$(realpath "$1")
skip() {
    echo "SKIPPED: install check: $*"
    exit 77
}

# The window part, as root on a virtual X server that any local user may connect to (-ac), so the
# program can run as nobody.
if [[ "${2:-}" == --window ]]; then
    work=$(mktemp -d)
    chmod 0755 "$work"
    pid=
    cleanup_window() {
        [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
        wait 2>/dev/null
        rm -rf "$work"
    }
    trap cleanup_window EXIT
    fail() {
        echo "FAIL: $*" >&2
        exit 1
    }
    # Starts the installed program as nobody with only a display in its environment, plus the
    # given variables, and waits for its window.
    start() {
        mkdir -p -m 0700 "$work/runtime" && chown nobody "$work/runtime"
        setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
            env -i DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/runtime" "$@" /usr/bin/morvane \
            >"$work/out.txt" 2>&1 &
        pid=$!
        window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Morvane$' | head -n 1) || true
        [[ -n "$window" ]] || fail "no window appeared; the program said: $(cat "$work/out.txt")"
        [[ "$(awk '/^Uid:/ { print $3 }' "/proc/$pid/status")" == "$(id -u nobody)" ]] ||
            fail "the program does not run as nobody"
        (($# > 0)) || ! tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^VELDRO32_' ||
            fail "the program's environment has a VELDRO32_ variable"
    }
    # The pixels of the window now, as a hash.
    shot() {
        kill -0 "$pid" 2>/dev/null || fail "the program is gone; it said: $(cat "$work/out.txt")"
        eval "$(xdotool getwindowgeometry --shell "$window")"
        import -window root "$work/root.png"
        convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/$1.png"
        identify -format '%#' "$work/$1.png"
    }
    stop() {
        kill -TERM "$pid"
        wait "$pid" 2>/dev/null || true
        pid=
    }

    # The reference: the example bus without a board, once its window stops changing.
    start VELDRO32_SIM=/usr/share/morvane/buses/no-board.lspci
    sleep 2
    reference=$(shot reference)
    for ((i = 0; i < 40; i++)); do
        sleep 0.5
        now=$(shot reference)
        [[ "$now" == "$reference" ]] && break
        reference=$now
    done
    [[ "$now" == "$reference" ]] || fail "the window on the bus without a board never settled"
    stop

    # This machine's bus: the scan walks every bus as nobody and must end the same way.
    start
    for ((i = 0; i < 60; i++)); do
        sleep 0.5
        now=$(shot kernel)
        [[ "$now" == "$reference" ]] && break
    done
    if [[ "$now" != "$reference" ]]; then
        differing=$(compare -metric AE "$work/reference.png" "$work/kernel.png" null: 2>&1 || true)
        fail "as nobody on this machine's bus the window does not end as on a bus without a board" \
            "($differing pixels differ after 30 s; the program said: $(cat "$work/out.txt"))"
    fi
    echo "as nobody on this machine's bus the window ends in \"Device not found.\""
    stop
    exit 0
fi

[[ $EUID -eq 0 ]] || skip "installing the package needs root"
command -v dpkg >/dev/null && command -v apt-get >/dev/null || skip "no dpkg or apt-get here"
for tool in getcap setpriv xvfb-run xdotool import convert identify compare; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done
installed() { dpkg-query -W -f='${db:Status-Abbrev}' morvane 2>/dev/null | grep -qv '^.n'; }
! installed || skip "morvane is already installed on this machine; leaving it as it is"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

listing_before=$(dpkg -l morvane 2>&1 || true)
ours=
purge() {
    [[ -n "$ours" ]] || return 0
    apt-get purge -y -o DPkg::Lock::Timeout=300 morvane >/dev/null 2>&1 ||
        echo "FAIL: apt-get purge morvane failed; remove it by hand" >&2
}
trap purge EXIT
trap 'exit 143' TERM INT HUP # (so the purge runs when the test is stopped too)

ours=1
if ! log=$(apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" 2>&1); then
    echo "$log" >&2
    echo "FAIL: apt-get install $deb failed" >&2
    exit 1
fi
paths=$(dpkg-query -L morvane | grep -vx '/\.')

opener=/usr/lib/morvane/veldro32-opener
capabilities=$(getcap "$opener")
[[ "$capabilities" == "$opener cap_sys_admin=ep" ]] ||
    fail "the installed opener's capabilities are '$capabilities', not cap_sys_admin=ep"
while read -r path; do
    [[ -f "$path" && -u "$path" ]] && fail "$path is setuid"
    [[ -f "$path" && -g "$path" ]] && fail "$path is setgid"
done <<<"$paths"

xvfb-run -a -s "-ac -screen 0 800x600x24" "$0" "$deb" --window || fail "the window check failed"

apt-get purge -y -o DPkg::Lock::Timeout=300 morvane >/dev/null 2>&1 || fail "apt-get purge morvane failed"
ours=
while read -r path; do
    [[ -e "$path" || -L "$path" ]] || continue
    # A folder another package also owns (/usr/share/man/man1, …) stays.
    if [[ -d "$path" && ! -L "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    fail "left behind after the purge: $path"
done <<<"$paths"
ls /var/lib/dpkg/info/morvane.* >/dev/null 2>&1 && fail "dpkg still keeps control files of morvane"
listing_after=$(dpkg -l morvane 2>&1 || true)
[[ "$listing_after" == "$listing_before" ]] ||
    fail "dpkg -l morvane before the install and after the purge differ: '$listing_before' / '$listing_after'"

if ((failures > 0)); then
    echo "$failures install check(s) failed" >&2
    exit 1
fi
echo "installed: the opener has cap_sys_admin=ep; purged: $(wc -l <<<"$paths") paths checked, none left"
