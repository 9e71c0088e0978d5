#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack from the build tree, unpacked into a
# temporary root (nothing is installed on the machine), then checked: its control fields and
# dependencies, Debian's checker lintian (no error, no warning), the files it puts under /usr
# (the programs, the manual pages, changelog and copyright), the desktop entry and its icon,
# quillet-cli linked without Qt and answering the unpacked simulator, and the unpacked program
# started offscreen beside the unpacked simulator, where it creates "Param.dat" and ends cleanly
# on SIGTERM.
#
#   package_test.sh <build dir> <version> [cmake] [cpack]
#
# Exit status 77 (skipped) when cpack or dpkg-deb is missing.
set -uo pipefail

build=${1:?build dir}
version=${2:?version}
cmake_cmd=${3:-cmake}
cpack_cmd=${4:-cpack}

for tool in "$cmake_cmd" "$cpack_cmd" dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not available"
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillet-package.XXXXXX")
sim_pid=""
app_pid=""
# Whether a child is still running (kill -0 also succeeds on an ended child not yet waited for).
alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) && [[ -n "$state" && "$state" != Z ]]
}
stop() {  # stop <pid>: SIGTERM, then SIGKILL if it has not ended within 10 s
  local pid=$1 i
  [[ -n "$pid" ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do alive "$pid" || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() { stop "$app_pid"; stop "$sim_pid"; rm -rf "$tmp"; }
trap cleanup EXIT

# wait_for <seconds> <command...>: polls the condition every 50 ms until it holds or time runs out.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# desktop_key <key>: the value of a key of the [Desktop Entry] group.
desktop_key() {
  awk -v k="$1" '/^\[/ { in_entry = ($0 == "[Desktop Entry]"); next }
    in_entry && index($0, k) == 1 && substr($0, length(k) + 1) ~ /^[ \t]*=/ {
      v = substr($0, length(k) + 1); sub(/^[ \t]*=[ \t]*/, "", v); print v; exit }' "$desktop"
}

# exec_argv <Exec value>: the command line a launcher runs, one argument a line: the escapes of a
# string value undone, then the Exec quoting (double quotes, in which \" \` \$ \\ stand for the
# character); lone field codes (%f, %U, ...) dropped, %% made %.
exec_argv() {
  EXEC_VALUE=$1 awk 'function out(a) { if (a !~ /^%[a-zA-Z]$/) { gsub(/%%/, "%", a); print a } }
  BEGIN {
    s = ENVIRON["EXEC_VALUE"]; t = ""; n = length(s)
    for (i = 1; i <= n; i++) {
      c = substr(s, i, 1)
      if (c == "\\" && i < n) {
        d = substr(s, ++i, 1)
        c = d == "s" ? " " : d == "n" ? "\n" : d == "t" ? "\t" : d == "r" ? "\r" : d == "\\" ? "\\" : "\\" d
      }
      t = t c
    }
    arg = ""; has = 0; quoted = 0; n = length(t)
    for (i = 1; i <= n; i++) {
      c = substr(t, i, 1)
      if (quoted) {
        if (c == "\\" && i < n && index("\"`$\\", substr(t, i + 1, 1))) { arg = arg substr(t, ++i, 1); continue }
        if (c == "\"") { quoted = 0; continue }
        arg = arg c
      } else if (c == "\"") { quoted = 1; has = 1
      } else if (c == " " || c == "\t") { if (has) out(arg); arg = ""; has = 0
      } else { arg = arg c; has = 1 }
    }
    if (quoted) exit 1
    if (has) out(arg)
  }'
}

# ---- the package ----
# cpack installs what is built; bring the installed programs and pages up to date first.
"$cmake_cmd" --build "$build" --target quillet kalmir-sim quillet-cli packaging_docs >"$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log"; die "building quillet, kalmir-sim, quillet-cli and the pages"; }
(cd "$build" && "$cpack_cmd" -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; die "cpack -G DEB"; }
debs=("$tmp"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || die "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quillet ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$(dpkg --print-architecture 2>/dev/null || field Architecture)" ]] ||
  fail "Architecture is '$(field Architecture)'"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Section) =~ ^(electronics|utils)$ ]] || fail "Section is '$(field Section)'"
description=$(field Description)
[[ $(head -n1 <<<"$description") == *Kalmir* ]] || fail "Description: '$description'"
[[ $(wc -l <<<"$description") -gt 1 ]] || fail "Description has no long text"

# Depends: the Qt libraries the program is linked with, the C++ runtime, the platform plugins.
depends=$(field Depends)
echo "Depends: $depends"
depends_names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 qt6-qpa-plugins; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib"
done

# ---- Debian's checker: no error and no warning (informational tags are shown, not failed) ----
if command -v lintian >/dev/null; then
  lintian --display-info "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err"
  echo "lintian: $(grep -c '^[EWIPX]: ' "$tmp/lintian.log") tags"
  sed 's/^/lintian: /' "$tmp/lintian.log"
  if grep -q '^[EW]: ' "$tmp/lintian.log"; then
    fail "lintian reports errors or warnings: $(grep '^[EW]: ' "$tmp/lintian.log" | tr '\n' ';')"
  fi
else
  fail "lintian is not installed (scripts/install-deps installs it)"
fi

# ---- its files ----
root="$tmp/root"
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x"
outside=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -Ev '^\./(usr(/.*)?)?$' || true)
[[ -z "$outside" ]] || fail "files outside /usr: $outside"
for program in quillet kalmir-sim quillet-cli; do
  [[ -x "$root/usr/bin/$program" ]] || fail "no executable /usr/bin/$program"
  page="$root/usr/share/man/man1/$program.1.gz"
  if [[ ! -f "$page" ]]; then
    fail "no manual page /usr/share/man/man1/$program.1.gz"
  elif ! gzip -dc "$page" | grep -q "^\.TH "; then
    fail "$page is no manual page"
  fi
done
for doc in changelog.gz copyright; do
  [[ -s "$root/usr/share/doc/quillet/$doc" ]] || fail "no /usr/share/doc/quillet/$doc"
done
mapfile -t dissectors < <(find "$root/usr/lib" -path '*/wireshark/plugins/kalmir.lua' 2>/dev/null)
((${#dissectors[@]} == 1)) || fail "no Wireshark dissector /usr/lib/<multiarch>/wireshark/plugins/kalmir.lua"
if [[ -x "$root/usr/bin/quillet-cli" ]]; then
  if ldd "$root/usr/bin/quillet-cli" | grep -qi 'libQt'; then
    fail "quillet-cli is linked with Qt: $(ldd "$root/usr/bin/quillet-cli" | grep -i libQt | tr '\n' ' ')"
  fi
  "$root/usr/bin/quillet-cli" --version | grep -qxF "quillet-cli $version" ||
    fail "quillet-cli --version: '$("$root/usr/bin/quillet-cli" --version)'"
fi

# The desktop entry: one, named by its reverse-DNS application ID (the AppStream ID below).
desktops=()
mapfile -t desktops < <(find "$root/usr/share/applications" -name '*.desktop' 2>/dev/null)
desktop=""
if ((${#desktops[@]} != 1)); then
  fail "${#desktops[@]} desktop entries under /usr/share/applications: ${desktops[*]}"
else
  desktop=${desktops[0]}
  echo "desktop entry: ${desktop#"$root"}"
fi
if [[ -n "$desktop" ]]; then
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate found errors"
  else
    echo "note: desktop-file-validate is not available; checking the main keys only"
  fi
  [[ $(desktop_key Type) == Application ]] || fail "desktop entry: Type is '$(desktop_key Type)'"
  [[ -n $(desktop_key Exec) ]] || fail "desktop entry has no Exec"
  # The program's windows are classed by its file name, not by the entry's reverse-DNS name: the
  # entry names that class so that docks and task bars match the windows to it.
  [[ $(desktop_key StartupWMClass) == quillet ]] ||
    fail "desktop entry: StartupWMClass is '$(desktop_key StartupWMClass)', not the program's name quillet"
  icon=$(desktop_key Icon)
  [[ -n "$icon" ]] || fail "desktop entry has no Icon"
  icons=()
  if [[ -n "$icon" ]]; then
    mapfile -t icons < <(find "$root/usr/share/icons" "$root/usr/share/pixmaps" \
      -name "$icon.png" -o -name "$icon.svg" 2>/dev/null)
  fi
  ((${#icons[@]})) || fail "no icon file named '$icon' under /usr/share/icons or /usr/share/pixmaps"
  for f in "${icons[@]}"; do
    case "$f" in
      *.png)
        # The PNG signature, and a size that matches the hicolor folder it is in.
        [[ $(head -c 8 "$f" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
          fail "$f is not a PNG image"
        if [[ $f =~ /hicolor/([0-9]+)x([0-9]+)/ ]]; then
          want=${BASH_REMATCH[1]}
          size=$(od -An -tu1 -j16 -N8 "$f" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
          [[ $size == "${want}x${want}" ]] || fail "$f is $size, in the folder of ${want}x${want}"
        fi
        ;;
    esac
  done
fi

# ---- the licence: the source's LICENSE (MIT), stated in the copyright file under the name
# Debian's format gives it (Expat), with the same holder and the same text ----
license="$(dirname "$0")/../../LICENSE"
copyright="$root/usr/share/doc/quillet/copyright"
if [[ ! -s "$license" ]]; then
  fail "no LICENSE in the source tree"
elif [[ -s "$copyright" ]]; then
  # The fields of the paragraph that holds "Files: *", and the text of the stand-alone
  # "License: Expat" paragraph (continuation lines, "." for an empty line).
  files_field() {
    awk -v k="$1" 'BEGIN { RS = ""; FS = "\n" }
      $1 == "Files: *" { for (i = 1; i <= NF; i++) if (index($i, k ": ") == 1) print substr($i, length(k) + 3) }' "$copyright"
  }
  expat_text=$(awk 'BEGIN { RS = ""; FS = "\n" }
    $1 == "License: Expat" { for (i = 2; i <= NF; i++) { l = $i; sub(/^ /, "", l); print (l == "." ? "" : l) } }' "$copyright")
  license_text=$(grep -v -e '^MIT License$' -e '^Copyright ' "$license")
  license_holder=$(sed -n 's/^Copyright (c) //p' "$license")
  flat() { tr -s ' \n\t' ' ' <<<"$1" | sed 's/^ //; s/ $//'; }
  grep -qxF 'MIT License' "$license" || fail "LICENSE does not say it is the MIT licence"
  [[ $(files_field License) == Expat ]] || fail "copyright: Files: * has License '$(files_field License)', not Expat"
  [[ -n "$license_holder" && $(files_field Copyright) == "$license_holder" ]] ||
    fail "copyright: Files: * has Copyright '$(files_field Copyright)', LICENSE '$license_holder'"
  [[ -n "$expat_text" ]] || fail "copyright: no stand-alone License: Expat paragraph"
  [[ $(flat "$expat_text") == $(flat "$license_text") ]] ||
    fail "copyright: the Expat text differs from LICENSE: $(diff <(flat "$expat_text" | fold -sw 70) <(flat "$license_text" | fold -sw 70) | tr '\n' ' ')"
fi

# ---- AppStream: one metainfo file, valid by appstreamcli (no error, no warning), whose ID
# names the desktop entry it launches, with the licence and this version's release ----
metainfos=()
mapfile -t metainfos < <(find "$root/usr/share/metainfo" -name '*.xml' 2>/dev/null)
if ((${#metainfos[@]} != 1)); then
  fail "${#metainfos[@]} metainfo files under /usr/share/metainfo: ${metainfos[*]}"
elif ! command -v appstreamcli >/dev/null || ! command -v xmllint >/dev/null; then
  fail "appstreamcli or xmllint is not installed (scripts/install-deps installs them)"
else
  metainfo=${metainfos[0]}
  echo "metainfo: ${metainfo#"$root"}"
  # The file alone, then the unpacked tree (which also finds the desktop entry it launches).
  # Report lines are "<severity letter>: <id>:<line>: <tag> ..."; E and W fail, I and P do not.
  for check in validate validate-tree; do
    if [[ $check == validate ]]; then what=$metainfo; else what=$root; fi
    appstreamcli "$check" --no-net --pedantic "$what" >"$tmp/appstream.log" 2>&1
    appstream_status=$?
    sed "s/^/appstream $check: /" "$tmp/appstream.log"
    if ((appstream_status != 0)) || grep -Eq '^ *[EW]: ' "$tmp/appstream.log"; then
      fail "appstreamcli $check: status $appstream_status, $(grep -E '^ *[EW]: ' "$tmp/appstream.log" | tr '\n' ';')"
    fi
  done
  xp() { xmllint --xpath "$1" "$metainfo" 2>/dev/null; }
  id=$(xp 'string(/component/id)')
  [[ $(xp 'string(/component/@type)') == desktop-application ]] || fail "metainfo: not a desktop-application"
  [[ $id =~ ^[a-z0-9]+(\.[A-Za-z0-9_]+){2,}$ ]] || fail "metainfo: ID '$id' is not reverse-DNS"
  [[ $(basename "$metainfo") == "$id.metainfo.xml" ]] || fail "metainfo: $(basename "$metainfo") is not named $id.metainfo.xml"
  [[ $(xp 'string(/component/launchable[@type="desktop-id"])') == "$id.desktop" ]] ||
    fail "metainfo: launchable '$(xp 'string(/component/launchable[@type="desktop-id"])')', not $id.desktop"
  [[ -n "$desktop" && $(basename "$desktop") == "$id.desktop" ]] ||
    fail "metainfo: the desktop entry is '${desktop#"$root"}', not /usr/share/applications/$id.desktop"
  [[ $(xp 'string(/component/project_license)') == MIT ]] ||
    fail "metainfo: project_license '$(xp 'string(/component/project_license)')'"
  [[ $(xp 'count(/component/content_rating[@type="oars-1.1"])') == 1 ]] || fail "metainfo: no OARS 1.1 content rating"
  for lang in en ru; do
    if [[ $lang == en ]]; then sel='not(@xml:lang)'; else sel="@xml:lang=\"$lang\""; fi
    [[ -n $(xp "normalize-space(/component/summary[$sel])") ]] || fail "metainfo: no summary ($lang)"
    [[ $(xp "count(/component/description/p[$sel])") -ge 1 ]] || fail "metainfo: no description ($lang)"
  done
  # The release of this version, dated as the package's changelog dates it.
  released=$(gzip -dc "$root/usr/share/doc/quillet/changelog.gz" 2>/dev/null |
    sed -n 's/^ -- .*>  //p' | head -n1)
  released=$(date -d "$(sed 's/ [0-9:]* [-+][0-9]*$//' <<<"$released")" +%F 2>/dev/null)
  [[ $(xp 'string(/component/releases/release[1]/@version)') == "$version" ]] ||
    fail "metainfo: the first release is '$(xp 'string(/component/releases/release[1]/@version)')', not $version"
  [[ -n "$released" && $(xp 'string(/component/releases/release[1]/@date)') == "$released" ]] ||
    fail "metainfo: release date '$(xp 'string(/component/releases/release[1]/@date)')', the changelog's '$released'"
fi

# ---- the unpacked program, started as its desktop entry starts it, beside the simulator ----
if [[ -x "$root/usr/bin/quillet" && -x "$root/usr/bin/kalmir-sim" ]]; then
  "$root/usr/bin/kalmir-sim" --type rx47 --net 0 --link "$tmp/com2" >"$tmp/sim.out" 2>"$tmp/sim.err" &
  sim_pid=$!
  # The simulator prints its device path once the device is ready.
  wait_for 20 test -s "$tmp/sim.out" || { cat "$tmp/sim.err"; die "the simulator did not start"; }
  [[ $(head -n1 "$tmp/sim.out") == "$tmp/com2" && -e "$tmp/com2" ]] ||
    die "the simulator printed '$(head -n1 "$tmp/sim.out")', not its link $tmp/com2"

  # The unpacked quillet-cli asks the unpacked simulator for its weight.
  if [[ -x "$root/usr/bin/quillet-cli" ]]; then
    cli_out=$(QUILLET_COM2="$tmp/com2" "$root/usr/bin/quillet-cli" --port COM2 --net 0 --timeout 500 weight 2>&1)
    cli_status=$?
    [[ $cli_status -eq 0 && $cli_out == "weight: "* ]] ||
      fail "quillet-cli weight against the simulator: status $cli_status, '$cli_out'"
  fi

  # The desktop entry's command, with the unpacked /usr/bin first on PATH and a home of its own;
  # without an entry, the program itself in an empty working folder.
  launch=("$root/usr/bin/quillet")
  if [[ -f "$desktop" && -n $(desktop_key Exec) ]]; then
    argv=$(exec_argv "$(desktop_key Exec)") || die "desktop entry: Exec is badly quoted"
    mapfile -t launch <<<"$argv"
  fi
  echo "starting: ${launch[*]}"
  mkdir -p "$tmp/home" "$tmp/work"
  (cd "$tmp/work" && HOME="$tmp/home" XDG_STATE_HOME="$tmp/home/state" PATH="$root/usr/bin:$PATH" \
     QT_QPA_PLATFORM=offscreen QUILLET_COM2="$tmp/com2" exec "${launch[@]}") >"$tmp/app.log" 2>&1 &
  app_pid=$!
  runs_packaged_program() {
    [[ $(readlink "/proc/$app_pid/exe" 2>/dev/null) == "$root/usr/bin/quillet" ]] || ! alive "$app_pid"
  }
  wait_for 60 runs_packaged_program || fail "the packaged program did not start within 60 s"
  workdir=$(readlink "/proc/$app_pid/cwd" 2>/dev/null || echo "$tmp/work")
  echo "working folder: $workdir"
  settings_written() { [[ $(stat -c %s "$workdir/Param.dat" 2>/dev/null) == 5 ]] || ! alive "$app_pid"; }
  # SigCgt in /proc/<pid>/status: bit 15 is set once the program handles SIGTERM itself.
  catches_sigterm() {
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$app_pid/status" 2>/dev/null)
    { [[ -n "$mask" ]] && (((16#$mask >> 14) & 1)); } || ! alive "$app_pid"
  }
  wait_for 60 settings_written || fail "no Param.dat within 60 s"
  wait_for 60 catches_sigterm || fail "the program did not take over SIGTERM within 60 s"
  if alive "$app_pid"; then
    kill -TERM "$app_pid"
    # A watchdog bounds the wait: SIGKILL (status 137) when the program has not ended in 60 s.
    (sleep 60; kill -KILL "$app_pid" 2>/dev/null) >/dev/null 2>&1 &
    watchdog=$!
    wait "$app_pid"
    status=$?
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    app_pid=""
    if ((status == 137)); then
      fail "the program did not end within 60 s of SIGTERM"
    elif ((status != 0)); then
      fail "the program ended with status $status on SIGTERM"
    fi
  else
    wait "$app_pid"
    status=$?
    app_pid=""
    fail "the program ended by itself, status $status"
  fi
  [[ -f "$workdir/Param.dat" ]] || fail "no Param.dat in the working folder $workdir"
  if ((failures)); then
    echo "--- program output"; cat "$tmp/app.log"
    echo "--- simulator messages"; cat "$tmp/sim.err"
  fi
  alive "$sim_pid" || fail "the simulator ended while the program ran"
fi

if ((failures)); then
  echo "$failures checks failed"
  exit 1
fi
echo "package checks passed"
