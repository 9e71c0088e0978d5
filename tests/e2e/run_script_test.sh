#!/usr/bin/env bash
# scripts/run as a user runs it, on the built program and simulator (a copy of the script in a
# scratch root whose install and build steps do nothing, and whose build tree leads to the real
# one): without a display it falls back to xvfb-run, the program works in the work folder it is
# given and creates "Param.dat" there, the simulator it started stops when the program ends;
# with --port it starts no simulator and gives the program that device as COM2, and a device
# that does not exist is refused before anything starts.
#
#   run_script_test.sh <source dir> <program> <simulator>
set -uo pipefail

source_dir=${1:?source dir}
program=${2:?program}
simulator=${3:?simulator}

if ! command -v xvfb-run >/dev/null; then
  echo "SKIP: xvfb-run is not available"
  exit 77
fi

# Under AddressSanitizer: the keyboard library the xcb platform loads (libxkbcommon-x11) hands
# strndup a buffer without a closing NUL, which the strict string check takes for an overflow
# inside the system's library; the program started here runs without that check.
if [[ -n ${ASAN_OPTIONS:-} ]]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

top=$(mktemp -d "${TMPDIR:-/tmp}/quillet-run-test.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  rm -rf "$top"
}
trap cleanup EXIT
# The program's own settings and COM numbers stay in here too.
export XDG_CONFIG_HOME=$top/config

root=$top/root
mkdir -p "$root/scripts" "$root/build/plain/forms" "$root/build/plain/tools/kalmir-sim" "$top/tmp"
cp "$source_dir/scripts/run" "$root/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$root/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' >"$root/scripts/build"
chmod +x "$root/scripts/install-deps" "$root/scripts/build"
ln -s "$program" "$root/build/plain/forms/quillet"
ln -s "$simulator" "$root/build/plain/tools/kalmir-sim/kalmir-sim"
program_exe=$(readlink -f "$program")
simulator_exe=$(readlink -f "$simulator")

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local i
  for ((i = 0; i < seconds * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}
# The processes running executable $1 whose working folder is $2, or (without $2) any.
pids_of() {
  local exe=$1 cwd=${2:-} p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/exe" 2>/dev/null) == "$exe" ]] || continue
    [[ -z "$cwd" || $(readlink "$p/cwd" 2>/dev/null) == "$cwd" ]] || continue
    echo "${p#/proc/}"
  done
}
# The simulators whose command line names $1.
simulators_with() {
  local p
  for p in $(pids_of "$simulator_exe"); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -qF -- "$1" && echo "$p"
  done
}
running() { [[ -n "$("$@")" ]]; }
gone() { [[ -z "$("$@")" ]]; }

# ---- the simulated terminal, no display: xvfb-run, the work folder, the simulator ends with it
work=$top/work
out=$top/run.out
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TMPDIR="$top/tmp" QUILLET_WORKDIR="$work" \
  "$root/scripts/run" >"$out" 2>&1 &
run_pid=$!
pids+=("$run_pid")
if wait_for 60 test -s "$work/Param.dat"; then
  [[ $(od -An -tx1 "$work/Param.dat" | tr -d ' \n') == 0800000100 ]] ||
    fail "Param.dat in the work folder is not the default one"
else
  fail "no Param.dat in the work folder $work"
fi
grep -q "xvfb-run" "$out" || fail "no word of xvfb-run without a display"
grep -qF "working folder $work" "$out" || fail "the work folder is not named"
wait_for 30 running pids_of "$program_exe" "$work" || fail "the program does not run in $work"
wait_for 10 running simulators_with "$top/tmp/" || fail "no simulator runs"
program_pid=$(pids_of "$program_exe" "$work" | head -n1)
sim_pid=$(simulators_with "$top/tmp/" | head -n1)
if [[ -n "$program_pid" ]]; then
  kill -TERM "$program_pid"
  wait_for 60 gone pids_of "$program_exe" "$work" || fail "the program does not end on SIGTERM"
fi
wait_for 30 test ! -d "/proc/$run_pid" || fail "scripts/run goes on after the program ended"
wait "$run_pid" 2>/dev/null
[[ -z "$sim_pid" ]] || wait_for 10 test ! -d "/proc/$sim_pid" ||
  fail "the simulator goes on after the program ended"
# (Qt keeps its runtime folder there too, without XDG_RUNTIME_DIR.)
[[ -z "$(ls -A "$top/tmp" | grep quillet-run)" ]] || fail "scripts/run leaves its scratch folder behind"

# ---- --port: a device that does not exist is refused, nothing starts
status=0
env -u DISPLAY TMPDIR="$top/tmp" QUILLET_WORKDIR="$work" \
  "$root/scripts/run" --port "$top/no-such-device" >"$out" 2>&1 || status=$?
[[ $status == 1 ]] || fail "--port with a missing device: status $status, not 1"
grep -qF "$top/no-such-device does not exist" "$out" || fail "the missing device is not named"

# ---- --port: that device is COM2, no simulator of the script's own
"$simulator" --type rx47 --net 0 --link "$top/terminal" >"$top/sim.out" 2>&1 &
pids+=("$!")
wait_for 10 test -s "$top/sim.out" || fail "the test's simulator did not start"
work2=$top/work2
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TMPDIR="$top/tmp" QUILLET_WORKDIR="$work2" \
  "$root/scripts/run" --port "$top/terminal" >"$out" 2>&1 &
run_pid=$!
pids+=("$run_pid")
wait_for 60 running pids_of "$program_exe" "$work2" || fail "the program does not run with --port"
grep -qF "COM2 is $top/terminal" "$out" || fail "the device is not named as COM2"
if [[ -n "$(pids_of "$program_exe" "$work2")" ]]; then
  tr '\0' '\n' <"/proc/$(pids_of "$program_exe" "$work2" | head -n1)/environ" |
    grep -qxF "QUILLET_COM2=$top/terminal" || fail "the program does not get the device as COM2"
fi
[[ -z "$(simulators_with "$top/tmp/")" ]] || fail "a simulator started with --port"
for p in $(pids_of "$program_exe" "$work2"); do kill -TERM "$p"; done
wait_for 60 test ! -d "/proc/$run_pid" || fail "scripts/run goes on after the program ended"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "scripts/run: all checks passed"
