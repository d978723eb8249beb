#!/usr/bin/env bash
# The Debian package as `make deb` makes it and a user installs it. Built from a Release tree
# of its own: its control fields and shared-library dependencies, every file with its mode
# and owner, the stripped program, the gzipped pages, the conffile, the Prometheus rules (the
# drops alert fires on drops only), and lintian's verdict. Then, as root, `dpkg -i`: the
# capability and what postinst says of it, the program from /usr/bin, the manual page, live
# capture as nobody through the capability, the probes' group and directory, the installed
# unit verified and scored, the completion as bash-completion loads it; and `dpkg --purge`,
# after which nothing of the package is left and all it changed is as it was.
#
#   test_package.sh SOURCE_DIR WORK_DIR [CXX_COMPILER]
# Ends SKIPPED (exit code 77), once the rest has run, when not root, when a quorvane package
# is on the machine already (it is never replaced), or when lintian or promtool is missing.
set -u
source_dir=$(readlink -f "${1:?usage: test_package.sh SOURCE_DIR WORK_DIR [CXX_COMPILER]}")
work=$(readlink -f "${2:?usage: test_package.sh SOURCE_DIR WORK_DIR [CXX_COMPILER]}")
cxx=${3:-}
export LC_ALL=C

# --- What the package is expected to hold ---------------------------------------------------
EXPECT_FILES=(  # mode, path (every file; directories are 0755 root:root)
    "-rw-r--r-- ./etc/default/quorvane"
    "-rwxr-xr-x ./usr/bin/quorvane"
    "-rw-r--r-- ./usr/lib/systemd/system/quorvane@.service"
    "-rw-r--r-- ./usr/share/bash-completion/completions/quorvane"
    "-rw-r--r-- ./usr/share/doc/quorvane/README.md"
    "-rw-r--r-- ./usr/share/doc/quorvane/changelog.Debian.gz"
    "-rw-r--r-- ./usr/share/doc/quorvane/copyright"
    "-rw-r--r-- ./usr/share/doc/quorvane/examples/quorvane.rules.yml"
    "-rw-r--r-- ./usr/share/man/man1/quorvane.1.gz"
)
EXPECT_DEPENDS=(adduser libc6 libncursesw6 libpcap0.8 libsystemd0 libmicrohttpd12)
# Not for the Debian archive: no ITP bug to close.
EXPECT_LINTIAN_WARNINGS=(initial-upload-closes-no-bugs)
EXPECT_MAX_EXPOSURE=2.0
TEXTFILES=/var/lib/prometheus/node-exporter
GROUP=quorvane-metrics
# -------------------------------------------------------------------------------------------

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skipped=()

missing=()
for tool in cmake cpack dpkg-deb dpkg-shlibdeps file readelf gzip; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: cannot make the package without ${missing[*]} (tools/install-deps.sh test)"
    exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-package.XXXXXX")
installed_here=false
cleanup() {
    # The package goes even when a check failed half-way.
    if $installed_here; then
        dpkg --purge quorvane >/dev/null 2>&1 || echo "warning: dpkg --purge quorvane failed" >&2
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The package, from a Release tree of its own ---------------------------------------------
mkdir -p "$work"
rm -f "$work"/quorvane_*.deb
log=$work/make-deb.log
{
    cmake -S "$source_dir" -B "$work" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF \
        ${cxx:+-DCMAKE_CXX_COMPILER="$cxx"} &&
        cmake --build "$work" -j 4 --target quorvane &&
        (cd "$work" && cpack -G DEB)
} >"$log" 2>&1 || fail "the package was not made: $(tail -n 20 "$log")"
debs=("$work"/quorvane_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$work/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the build tree"

# --- Control fields ------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version), the project's is $version"
[ "$(basename "$deb")" = "quorvane_${version}-1_$(dpkg --print-architecture).deb" ] ||
    fail "file name $(basename "$deb")"
[[ $(field Maintainer) == *"<"*@*">" ]] || fail "Maintainer: $(field Maintainer)"
depends=$(field Depends)
for dep in "${EXPECT_DEPENDS[@]}"; do
    grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$tmp" ./conffiles ./postinst ./postrm ./prerm ||
    fail "the control archive lacks a file"
[ "$(cat "$tmp/conffiles")" = /etc/default/quorvane ] || fail "conffiles: $(cat "$tmp/conffiles")"
for script in postinst postrm prerm; do
    [ "$(stat -c %a "$tmp/$script")" = 755 ] || fail "$script mode $(stat -c %a "$tmp/$script")"
    sh -n "$tmp/$script" || fail "$script is not valid sh"
done

# --- Every file, its mode and owner --------------------------------------------------------
listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c failed"
got_files=$(awk '$1 !~ /^d/ { print $1, $6 }' <<<"$listing" | sort)
want_files=$(printf '%s\n' "${EXPECT_FILES[@]}" | sort)
[ "$got_files" = "$want_files" ] ||
    fail "the files: $(diff <(echo "$want_files") <(echo "$got_files") | grep '^[<>]')"
bad_dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print }' <<<"$listing")
[ -z "$bad_dirs" ] || fail "directories not 0755: $bad_dirs"
bad_owners=$(awk '$2 != "root/root" { print }' <<<"$listing")
[ -z "$bad_owners" ] || fail "not owned by root: $bad_owners"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/quorvane
file -b "$program" | grep -q ', stripped' || fail "the program is not stripped: $(file -b "$program")"
sections=$(readelf -SW "$program" | grep -oE '\.(debug_[a-z]+|symtab|comment)' | sort -u)
[ -z "$sections" ] || fail "the program keeps $(echo $sections)"

# gzip_made_right FILE SOURCE: gzip -9n of SOURCE (no name, no time stamp, best compression).
gzip_made_right() {
    local header
    header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
    # magic 1f8b, deflate 08, flags 00 (no name), time 00000000, extra flags 02 (-9).
    [ "${header:0:16}" = 1f8b080000000000 ] && [ "${header:16:2}" = 02 ] ||
        fail "$1 is not gzip -9n: header $header"
    zcat "$1" | cmp -s - "$2" || fail "$1 does not hold $2"
}
gzip_made_right "$root/usr/share/man/man1/quorvane.1.gz" "$source_dir/man/quorvane.1"
gzip_made_right "$root/usr/share/doc/quorvane/changelog.Debian.gz" "$source_dir/contrib/debian/changelog"
zcat "$root/usr/share/doc/quorvane/changelog.Debian.gz" | head -n 1 |
    grep -qF "quorvane ($version-1) " || fail "the changelog is not of $version-1"
for pair in "usr/lib/systemd/system/quorvane@.service contrib/systemd/quorvane@.service" \
    "usr/share/bash-completion/completions/quorvane contrib/bash-completion/quorvane" \
    "usr/share/doc/quorvane/examples/quorvane.rules.yml contrib/prometheus/quorvane.rules.yml" \
    "usr/share/doc/quorvane/README.md README.md" "etc/default/quorvane contrib/default/quorvane"; do
    read -r packaged original <<<"$pair"
    cmp -s "$root/$packaged" "$source_dir/$original" || fail "/$packaged is not $original"
done
copyright=$root/usr/share/doc/quorvane/copyright
[ "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not machine-readable"
for key in Files Copyright License; do
    grep -q "^$key: " "$copyright" || fail "the copyright file has no $key field"
done
# The conffile, read as systemd's EnvironmentFile and sh read it, adds no option.
opts=$(env -i sh -c ". '$root/etc/default/quorvane' && printf '[%s]' \"\$QUORVANE_OPTS\"")
[ "$opts" = "[]" ] || fail "/etc/default/quorvane sets QUORVANE_OPTS to $opts"

# --- The Prometheus rules: valid, and the drops alert fires on drops, not without ------------
if command -v promtool >/dev/null 2>&1; then
    rules=$root/usr/share/doc/quorvane/examples/quorvane.rules.yml
    promtool check rules "$rules" >"$tmp/promtool.out" 2>&1 ||
        fail "promtool rejects the rules: $(cat "$tmp/promtool.out")"
    cp "$rules" "$tmp/quorvane.rules.yml"
    cat >"$tmp/rules_test.yml" <<'EOF'
rule_files: [quorvane.rules.yml]
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - series: 'quorvane_capture_drops_total{instance="h:9100",source="eth0"}'
        values: '0+0x30 0+5x30'
      - series: 'quorvane_capture_drops_total{instance="h:9100",source="eth1"}'
        values: '7+0x60'
      - series: 'quorvane_station_packets_total{instance="h:9100",source="eth0",address="02:00:00:00:00:01"}'
        values: '0+600x10'
    alert_rule_test:
      - eval_time: 25m
        alertname: QuorvaneCaptureDrops
        exp_alerts: []
      - eval_time: 50m
        alertname: QuorvaneCaptureDrops
        exp_alerts:
          - exp_labels: {severity: warning, instance: "h:9100", source: eth0}
            exp_annotations:
              summary: "Quorvane on h:9100 drops frames of eth0"
              description: "The kernel dropped 25 frames of eth0 in the last five minutes before the probe could take them; its counts run short."
    promql_expr_test:
      - expr: station:quorvane_station_packets:rate5m
        eval_time: 8m
        exp_samples:
          - labels: 'station:quorvane_station_packets:rate5m{instance="h:9100",source="eth0",address="02:00:00:00:00:01"}'
            value: 10
EOF
    (cd "$tmp" && promtool test rules rules_test.yml) >"$tmp/promtool.out" 2>&1 ||
        fail "the rules do not act as meant: $(cat "$tmp/promtool.out")"
else
    skipped+=("promtool (package prometheus) missing: the rules are not checked")
fi

# --- lintian: no errors, and only the warnings known ---------------------------------------
if command -v lintian >/dev/null 2>&1; then
    lintian --no-tag-display-limit "$deb" >"$tmp/lintian.out" 2>&1
    errors=$(grep '^E: ' "$tmp/lintian.out")
    [ -z "$errors" ] || fail "lintian: $errors"
    unknown=$(grep '^W: ' "$tmp/lintian.out" | grep -vF -f <(printf ' %s\n' "${EXPECT_LINTIAN_WARNINGS[@]}"))
    [ -z "$unknown" ] || fail "lintian warns: $unknown"
else
    skipped+=("lintian missing")
fi

# --- Installed, as root --------------------------------------------------------------------
install_skip=
if [ "$(id -u)" -ne 0 ]; then
    install_skip="dpkg -i needs root"
elif dpkg-query -W -f='${Status}' quorvane 2>/dev/null | grep -qv "not-installed"; then
    install_skip="a quorvane package is on this machine already, and is left alone"
fi

if [ -z "$install_skip" ]; then
    # What the package may change, and the paths it brings that were not there: as they were
    # after the purge.
    system_state() {
        if [ -e "$TEXTFILES" ]; then stat -c "%U:%G %a" "$TEXTFILES"; else echo absent; fi
        getent group "$GROUP" | cut -d: -f1
        dpkg-statoverride --list | sort
    }
    state_before=$(system_state)
    new_paths=()
    while read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || new_paths+=("$path")
    done < <(awk '{ sub(/^\./, "", $6); if ($6 != "/") print $6 }' <<<"$listing")
    [ ${#new_paths[@]} -gt 0 ] || fail "every path of the package is on the machine already"

    installed_here=true
    dpkg -i "$deb" >"$tmp/dpkg.out" 2>&1 || fail "dpkg -i: $(cat "$tmp/dpkg.out")"
    grep -qF "setcap -r /usr/bin/quorvane" "$tmp/dpkg.out" ||
        fail "postinst does not tell how to undo the capability: $(cat "$tmp/dpkg.out")"

    caps=$(getcap /usr/bin/quorvane)
    [[ $caps == *"cap_net_raw=ep" ]] || fail "getcap: '$caps'"
    [ "$(/usr/bin/quorvane -V)" = "Quorvane $version" ] ||
        fail "/usr/bin/quorvane -V: $(/usr/bin/quorvane -V 2>&1)"
    [ "$(man -w quorvane 2>&1)" = /usr/share/man/man1/quorvane.1.gz ] ||
        fail "man -w quorvane: $(man -w quorvane 2>&1)"

    # Nobody captures through the capability: the capture opens, and only the missing
    # terminal stops the program. In a network namespace of its own, with nothing sent.
    if command -v unshare >/dev/null 2>&1 && unshare --net true 2>/dev/null; then
        err=$(cd / && timeout 10 unshare --net sh -c 'ip link set lo up &&
            exec setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/quorvane -i lo' \
            </dev/null 2>&1 >/dev/null)
        grep -q "needs a terminal" <<<"$err" || fail "quorvane -i lo as nobody: $err"
    else
        skipped+=("no network namespace here: capture as nobody is not tried")
    fi

    getent group "$GROUP" >/dev/null || fail "no group $GROUP"
    if [ -d "$TEXTFILES" ]; then
        [ "$(stat -c "%U:%G %a" "$TEXTFILES")" = "root:$GROUP 1775" ] ||
            fail "$TEXTFILES is $(stat -c "%U:%G %a" "$TEXTFILES")"
    fi
    dpkg-statoverride --list "$TEXTFILES" | grep -qxF "root $GROUP 1775 $TEXTFILES" ||
        fail "no override for $TEXTFILES: $(dpkg-statoverride --list "$TEXTFILES")"

    if command -v systemd-analyze >/dev/null 2>&1; then
        (cd "$tmp" && systemd-analyze verify quorvane@lo.service) >"$tmp/verify.out" 2>&1 ||
            fail "systemd-analyze verify: $(cat "$tmp/verify.out")"
        [ -s "$tmp/verify.out" ] && fail "systemd-analyze verify: $(cat "$tmp/verify.out")"
        exposure=$(systemd-analyze security --offline=yes /usr/lib/systemd/system/quorvane@.service |
            sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
        [ -n "$exposure" ] && awk -v e="$exposure" -v m="$EXPECT_MAX_EXPOSURE" 'BEGIN { exit !(e <= m) }' ||
            fail "exposure of the installed unit: '$exposure', more than $EXPECT_MAX_EXPOSURE"
    else
        skipped+=("no systemd-analyze (package systemd): the installed unit is not verified")
    fi

    # The completion as bash-completion finds it: an option, an interface, a file.
    if [ -r /usr/share/bash-completion/bash_completion ]; then
        touch "$tmp/x.pcap" "$tmp/x.txt"
        got=$(bash --norc --noprofile -s "$tmp" <<'SCRIPT'
source /usr/share/bash-completion/bash_completion
_completion_loader quorvane
complete -p quorvane
try() {
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _quorvane
    echo "$*: ${COMPREPLY[*]}"
}
try quorvane --metrics-f
try quorvane -i l
try quorvane -r "$1/x."
SCRIPT
        )
        want="complete -F _quorvane quorvane
quorvane --metrics-f: --metrics-file
quorvane -i l: lo
quorvane -r $tmp/x.: $tmp/x.pcap"
        [ "$got" = "$want" ] || fail "the installed completion gave: $got"
    else
        skipped+=("no bash-completion: the installed completion is not tried")
    fi

    # A probe's counters in the node exporter's directory go with the package.
    [ -d "$TEXTFILES" ] && : >"$TEXTFILES/quorvane-qvtest0.prom"

    dpkg --purge quorvane >"$tmp/purge.out" 2>&1 || fail "dpkg --purge: $(cat "$tmp/purge.out")"
    installed_here=false
    ! dpkg-query -W quorvane >/dev/null 2>&1 || fail "dpkg still knows quorvane after the purge"
    left=()
    for path in "${new_paths[@]}" "$TEXTFILES/quorvane-qvtest0.prom"; do
        if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
    done
    [ ${#left[@]} = 0 ] || fail "left after the purge: ${left[*]}"
    state_after=$(system_state)
    [ "$state_after" = "$state_before" ] ||
        fail "the purge did not undo: $(diff <(echo "$state_before") <(echo "$state_after") | grep '^[<>]')"
else
    skipped+=("$install_skip: not installed")
fi

if [ ${#skipped[@]} -gt 0 ]; then
    printf 'SKIPPED: %s\n' "${skipped[@]}"
    echo "(the other checks passed)"
    exit 77
fi
echo "PASS: the package $(basename "$deb"): its files, lintian, installed and purged"
