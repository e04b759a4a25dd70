#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs Morvane into a scratch prefix, builds its Debian package (scripts/make-deb), unpacks
# that into a scratch root and checks both trees: the files are where a desktop looks for them
# (menu entry, icon, metadata, manual page), the package carries its copyright and changelog and
# the hardening flags, the program finds libveldro32 through its RUNPATH and keeps running, and
# without the library the loader refuses to start it; then, as root, installs the package for real
# and purges it again (tests/package_install.sh).
# Usage: package_test.sh <cmake> <build dir> <source dir> <project version>
set -euo pipefail
cmake=$1 build=$2 source=$3 project_version=$4

scratch=$(mktemp -d)
pid=
cleanup() {
    [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
need() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 is missing; run scripts/install-deps" >&2; exit 1; }
}
for tool in desktop-file-validate xmllint appstreamcli man readelf ldd dpkg-deb dpkg-buildpackage dh; do
    need "$tool"
done

shopt -s nullglob
source_buses=("$source"/buses/*.lspci)
shopt -u nullglob

# The files of an installed tree (a prefix, or usr/ of the unpacked package).
check_tree() {
    local tree=$1 what=$2
    [[ -x "$tree/bin/morvane" ]] || fail "$what: no executable bin/morvane"
    [[ -f "$tree/lib/morvane/libveldro32.so.1" ]] || fail "$what: no lib/morvane/libveldro32.so.1"
    [[ -x "$tree/lib/morvane/veldro32-opener" ]] || fail "$what: no executable lib/morvane/veldro32-opener"
    local desktop=$tree/share/applications/morvane.desktop
    local icon=$tree/share/icons/hicolor/scalable/apps/morvane.svg
    if [[ -f "$desktop" ]]; then
        desktop-file-validate "$desktop" || fail "$what: morvane.desktop is not valid"
        grep -qx 'Exec=morvane' "$desktop" || fail "$what: the desktop entry does not start morvane"
        grep -qx 'Icon=morvane' "$desktop" || fail "$what: the desktop entry does not name the icon"
    else
        fail "$what: no share/applications/morvane.desktop"
    fi
    if [[ -f "$icon" ]]; then
        xmllint --noout "$icon" || fail "$what: morvane.svg is not well-formed"
        grep -q '<svg' "$icon" || fail "$what: morvane.svg holds no <svg> element"
    else
        fail "$what: no share/icons/hicolor/scalable/apps/morvane.svg"
    fi
    local metainfo=$tree/share/metainfo/org.example.morvane.metainfo.xml
    if [[ -f "$metainfo" ]]; then
        appstreamcli validate --no-net "$metainfo" >"$scratch/appstream" 2>&1 ||
            fail "$what: appstreamcli rejects the metainfo: $(cat "$scratch/appstream")"
        grep -q '<launchable type="desktop-id">morvane.desktop</launchable>' "$metainfo" ||
            fail "$what: the metainfo does not name the menu entry"
        grep -q "<release version=\"$project_version\"" "$metainfo" ||
            fail "$what: the metainfo has no release $project_version"
    else
        fail "$what: no share/metainfo/org.example.morvane.metainfo.xml"
    fi
    local manual
    manual=$(find "$tree/share/man/man1" -name 'morvane.1*' 2>/dev/null | head -n 1)
    if [[ -n "$manual" ]]; then
        local page
        page=$(MANWIDTH=80 man --warnings -l "$manual" 2>"$scratch/man") ||
            fail "$what: man cannot show ${manual#"$tree/"}"
        [[ ! -s "$scratch/man" ]] || fail "$what: man warns about the page: $(cat "$scratch/man")"
        local section
        for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES 'EXIT STATUS'; do
            grep -qx "$section" <<<"$page" || fail "$what: the manual page has no $section section"
        done
        grep -q VELDRO32_SIM <<<"$page" && grep -q VELDRO32_SYSFS <<<"$page" ||
            fail "$what: the manual page does not describe both library variables"
        grep -q "Morvane $project_version" <<<"$page" ||
            fail "$what: the manual page is not of version $project_version"
    else
        fail "$what: no share/man/man1/morvane.1"
    fi
    local bus
    for bus in "${source_buses[@]}"; do
        cmp -s "$bus" "$tree/share/morvane/buses/${bus##*/}" ||
            fail "$what: bus file ${bus##*/} missing or different"
    done
    local installed=$(find "$tree/share/morvane/buses" -type f 2>/dev/null | wc -l)
    ((installed == ${#source_buses[@]})) ||
        fail "$what: $installed bus files installed, the source has ${#source_buses[@]}"
}

# Starts the program of a tree on a bus file with a clean library path: it must resolve and map
# the tree's own libveldro32 and still run after a second; without the library the loader must
# refuse to start it.
check_starts() {
    local tree=$1 what=$2
    local program=$tree/bin/morvane lib=$tree/lib/morvane/libveldro32.so.1
    local runpath
    runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [[ "$runpath" == '$ORIGIN/../lib/morvane' ]] || fail "$what: RUNPATH is '$runpath'"
    local resolved
    resolved=$(env -u LD_LIBRARY_PATH ldd "$program" | sed -n 's/^\s*libveldro32\.so\.1 => \(\S*\).*/\1/p')
    [[ -n "$resolved" && "$(realpath "$resolved")" == "$(realpath "$lib")" ]] ||
        fail "$what: ldd resolves libveldro32.so.1 to '$resolved', not $lib"

    local bus=/dev/null
    if [[ -f "$tree/share/morvane/buses/quarnel-alone.lspci" ]]; then
        bus=$tree/share/morvane/buses/quarnel-alone.lspci
    elif ((${#source_buses[@]} > 0)); then
        bus=$tree/share/morvane/buses/${source_buses[0]##*/}
    fi
    local err=$scratch/stderr
    env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen VELDRO32_SIM="$bus" "$program" 2>"$err" &
    pid=$!
    sleep 1
    if kill -0 "$pid" 2>/dev/null; then
        grep -q "$(realpath "$lib")" "/proc/$pid/maps" ||
            fail "$what: the running program has not mapped $(realpath "$lib")"
        kill -TERM "$pid"
    fi
    local status=0
    wait "$pid" || status=$?
    pid=
    ((status == 143 || status == 0)) ||
        fail "$what: the program did not keep running (status $status): $(cat "$err")"

    local aside=$scratch/aside
    mkdir -p "$aside"
    mv "$tree"/lib/morvane/libveldro32.so* "$aside"/
    status=0
    env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen VELDRO32_SIM="$bus" \
        timeout 10 "$program" 2>"$err" || status=$?
    mv "$aside"/* "$tree/lib/morvane/"
    ((status == 127)) || fail "$what: without the library the status is $status, not 127"
    grep -q 'libveldro32.so.1: cannot open shared object file' "$err" ||
        fail "$what: the loader did not name the missing library: $(cat "$err")"
}

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
check_tree "$prefix" "cmake --install"
check_starts "$prefix" "cmake --install"

"$source/scripts/make-deb" "$build/package-test" >"$scratch/make-deb.log" 2>&1 || {
    tail -n 40 "$scratch/make-deb.log" >&2
    echo "FAIL: scripts/make-deb failed" >&2
    exit 1
}
shopt -s nullglob
debs=("$build"/package-test/morvane_*.deb)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 ]] || { echo "FAIL: make-deb made no single morvane_*.deb" >&2; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == morvane ]] || fail "Package is '$(field Package)'"
[[ "$(field Section)" == utils ]] || fail "Section is '$(field Section)'"
[[ "$(field Architecture)" == "$(dpkg --print-architecture)" ]] ||
    fail "Architecture is '$(field Architecture)'"
[[ "$(field Version)" == "$project_version" ]] ||
    fail "Version is '$(field Version)', the project's is $project_version"
# The maintainer is the one debian/control names, whoever builds the package.
maintainer=$(sed -n 's/^Maintainer: //p' "$source/debian/control")
[[ "$(field Maintainer)" == "$maintainer" ]] || fail "Maintainer is '$(field Maintainer)'"

# Every dependency is satisfied here, so apt can install the package on this machine as it is.
depends=$(field Depends)
dependency_form='^ *([^ (]+) *(\(([<>=]+) *([^)]+)\))? *$'
declare -A depended
IFS=',' read -ra items <<<"$depends"
for item in "${items[@]}"; do
    if [[ "$item" =~ $dependency_form ]]; then
        package=${BASH_REMATCH[1]} relation=${BASH_REMATCH[3]} version=${BASH_REMATCH[4]}
        depended[$package]=1
        have=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
        if [[ -z "$have" ]]; then
            fail "dependency $package is not installed"
        elif [[ -n "$relation" ]] && ! dpkg --compare-versions "$have" "$relation" "$version"; then
            fail "dependency $item is not met by $package $have"
        fi
    else
        fail "cannot read dependency '$item'"
    fi
done
# The X11 platform plugin and the SVG plugin (the window icon) are loaded at run time, so no
# library dependency brings them.
for package in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 qt6-qpa-plugins libqt6svg6; do
    [[ -n "${depended[$package]:-}" ]] || fail "Depends lacks $package: $depends"
done
[[ "$depends" != *veldro32* ]] || fail "Depends names the private library: $depends"

contents=$(dpkg-deb --contents "$deb")
awk '$6 != "./" && $6 !~ /^\.\/usr\// { bad = 1; print "FAIL: outside /usr: " $6 } END { exit bad }' \
    <<<"$contents" >&2 || failures=$((failures + 1))
awk '$2 != "root/root" { bad = 1; print "FAIL: not owned by root: " $6 } END { exit bad }' \
    <<<"$contents" >&2 || failures=$((failures + 1))

# The private library needs no ldconfig: no maintainer script or trigger may call it.
dpkg-deb -e "$deb" "$scratch/control"
! grep -rq ldconfig "$scratch/control" || fail "the package's control files call ldconfig"
# The opener gets its capability from the postinst (dpkg does not carry file capabilities), from
# setcap, which the package depends on; nothing in the package is setuid or setgid.
grep -q 'setcap cap_sys_admin=ep' "$scratch/control/postinst" 2>/dev/null &&
    grep -q '/usr/lib/morvane/veldro32-opener' "$scratch/control/postinst" ||
    fail "the postinst does not give /usr/lib/morvane/veldro32-opener cap_sys_admin=ep"
[[ -n "${depended[libcap2-bin]:-}" ]] || fail "Depends lacks libcap2-bin (setcap): $depends"
awk '$1 ~ /[sS]/ { bad = 1; print "FAIL: setuid or setgid: " $6 } END { exit bad }' \
    <<<"$contents" >&2 || failures=$((failures + 1))

root=$scratch/root
dpkg-deb -x "$deb" "$root"
check_tree "$root/usr" "package"
doc=$root/usr/share/doc/morvane
if [[ -f "$doc/copyright" ]]; then
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
        grep -qx 'License: Expat' "$doc/copyright" ||
        fail "copyright is not a machine-readable file under the Expat (MIT) licence"
else
    fail "no /usr/share/doc/morvane/copyright"
fi
if [[ -f "$doc/changelog.gz" ]]; then
    [[ "$(zcat "$doc/changelog.gz" | sed -n 1p)" == "morvane ($project_version) "* ]] ||
        fail "the changelog does not start at version $project_version"
else
    fail "no /usr/share/doc/morvane/changelog.gz"
fi
# Debian's hardening flags. In the binaries: bound now, position independent, stack protector.
for binary in "$root/usr/bin/morvane" "$root/usr/lib/morvane/libveldro32.so.1"; do
    what=${binary#"$root"}
    ! readelf -S "$binary" | grep '\.debug_info' >/dev/null || fail "$what is not stripped"
    # (Each grep reads the whole output: with pipefail, an early exit would fail readelf.)
    readelf -d "$binary" | grep -E '\(FLAGS_1\).*NOW' >/dev/null || fail "$what is not bound now"
    [[ "$(readelf -h "$binary" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')" == DYN ]] ||
        fail "$what is not position independent"
    readelf --dyn-syms -W "$binary" | grep '__stack_chk_fail' >/dev/null ||
        fail "$what has no stack protector"
done
readelf -d "$root/usr/bin/morvane" | grep -E '\(FLAGS_1\).*PIE' >/dev/null ||
    fail "/usr/bin/morvane is not a PIE"
# Fortify shows in a binary only where the compiler knows a buffer's size: the library calls
# fortified functions; the program's only candidates are memcpy/memmove of run-time sizes. So the
# build log shows it: every compilation with optimisation and _FORTIFY_SOURCE, every link bound now.
readelf --dyn-syms -W "$root/usr/lib/morvane/libveldro32.so.1" | grep -E '__[a-z_]+_chk@' >/dev/null ||
    fail "libveldro32 calls no fortified function"
compiles=$(grep -E '/c\+\+ .* -o [^ ]+\.o -c ' "$scratch/make-deb.log" || true)
[[ -n "$compiles" ]] || fail "the package build log shows no compiler command"
for flag in -D_FORTIFY_SOURCE=2 -O2 -fstack-protector-strong; do
    without=$(grep -v -- " $flag " <<<"$compiles" || true)
    [[ -z "$without" ]] || fail "compiled without $flag: ${without:0:300}"
done
check_starts "$root/usr" "package"

# The package installed on this machine for real, then purged (root only; skipped otherwise).
install_status=0
"$source/tests/package_install.sh" "$deb" || install_status=$?
if ((install_status == 77)); then
    echo "(the install check was skipped; see above)"
elif ((install_status != 0)); then
    fail "the install check failed"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install tree, package and start-up checks passed"
