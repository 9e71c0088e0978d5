#!/usr/bin/env bash
# quillet-cli.exe under Wine against the simulated terminal, command by command beside the Linux
# quillet-cli on the same terminal: the same lines, JSON, JUnit file and exit status once what must
# differ is made alike (the device's name, times and rates, the count of a timed poll, the host's
# name). And a COM port that is not there: exit 3, with Windows' own words for it.
#
#   cli_compare.sh QUILLET_CLI_EXE LINUX_BUILD WINE WINESERVER      (WINEPREFIX set, booted)
#
# Wine is slow to start, so the prefix's server is kept running for the whole table.
set -uo pipefail
exe=$1 linux=$2 wine=$3 wineserver=$4
cli=$linux/tools/quillet-cli/quillet-cli
sim=$linux/tools/kalmir-sim/kalmir-sim
: "${WINEPREFIX:?WINEPREFIX must name a booted Wine prefix}"
if [[ ! -x $cli || ! -x $sim ]]; then
  echo "cli_compare: needs quillet-cli and kalmir-sim of the Linux build in $linux" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-wine.XXXXXX")
sim_pid=""
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  "$wineserver" -k >/dev/null 2>&1
  rm -f "$WINEPREFIX/dosdevices/com5"
  rm -rf "$work"
}
trap cleanup EXIT

"$sim" --net 1 --weight 12.5 --link "$work/com5" >"$work/sim.out" &
sim_pid=$!
# The simulator says where its terminal is once it is there.
for ((i = 0; i < 100; i++)); do
  [[ -s $work/sim.out ]] && break
  sleep 0.1
done
[[ -s $work/sim.out ]] || { echo "cli_compare: the simulator did not start" >&2; exit 1; }
# COM5 of the prefix is the simulator's pseudo-terminal; the port is made known as a serial
# port's driver makes it known on Windows.
ln -sfn "$(readlink -f "$work/com5")" "$WINEPREFIX/dosdevices/com5"
"$wineserver" -p >/dev/null 2>&1
"$wine" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial4' /d COM5 /f >/dev/null 2>&1

# What must differ, made alike.
normalise() {
  sed -E -e "s#$work/com5#DEVICE#g" \
    -e 's#\\\\\\\\\.\\\\COM5#DEVICE#g' -e 's#\\\\\.\\COM5#DEVICE#g' \
    -e 's/"seconds":[0-9.]+/"seconds":S/g' -e 's/[0-9.]+ exchanges\/s/R exchanges\/s/g' \
    -e 's/ in [0-9.]+ s/ in S s/g' \
    -e 's/[0-9]+ exchanges, [0-9]+ answers/N exchanges, N answers/g' \
    -e 's/time="[0-9.]+"/time="T"/g' -e 's/timestamp="[^"]*"/timestamp="TS"/g' \
    -e 's/hostname="[^"]*"/hostname="H"/g' "$1"
}

# One command per line; @JUNIT@ is the JUnit file of each side. ports is cut to COM5: the other
# ports are each system's own.
commands=(
  "ports"
  "ports --json"
  "weight --port COM5 --net 1"
  "weight --port COM5 --net 1 --json"
  "weight --port COM5 --net 1 --type rx1219"
  "poll --port COM5 --net 1 --count 3"
  "outputs --port COM5 --net 1 --set 00 00 81 00 --json"
  "check --port COM5 --net 1 --seconds 1 --junit @JUNIT@"
  "scan --port COM5 --rate 19200 --net 0-3 --json"
  "weight --port COM5 --net 7 --timeout 200"
)
failed=0
n=0
for command in "${commands[@]}"; do
  n=$((n + 1))
  for side in linux windows; do
    out=$work/$n.$side
    read -r -a args <<<"${command//@JUNIT@/$out.xml}"
    if [[ $side == linux ]]; then
      QUILLET_COM5=$work/com5 "$cli" "${args[@]}" >"$out.out" 2>"$out.err"
    else
      "$wine" "$exe" "${args[@]}" >"$out.out" 2>"$out.err"
    fi
    echo $? >"$out.status"
    if [[ ${args[0]} == ports ]]; then
      grep -E 'COM5\b' "$out.out" >"$out.cut" || true
      mv "$out.cut" "$out.out"
    fi
    for part in out err status xml; do
      [[ -e $out.$part ]] && normalise "$out.$part" >"$out.$part.n"
    done
  done
  for part in out err status xml; do
    [[ -e $work/$n.linux.$part || -e $work/$n.windows.$part ]] || continue
    if ! diff -u --label "linux: $command ($part)" --label "windows: $command ($part)" \
      "$work/$n.linux.$part.n" "$work/$n.windows.$part.n"; then
      failed=1
    fi
  done
  if [[ ! -s $work/$n.linux.out && ! -s $work/$n.linux.err ]]; then
    echo "nothing to compare for: $command" >&2
    failed=1
  fi
done

# Ctrl+C in the middle of a poll (Wine hands SIGINT to a console program as Ctrl+C): the
# summary, and 130.
for side in linux windows; do
  out=$work/interrupted.$side
  if [[ $side == linux ]]; then
    QUILLET_COM5=$work/com5 "$cli" poll --port COM5 --net 1 >"$out.out" 2>"$out.err" &
  else
    "$wine" "$exe" poll --port COM5 --net 1 >"$out.out" 2>"$out.err" &
  fi
  pid=$!
  for ((i = 0; i < 300; i++)); do
    grep -q '^#2 ' "$out.out" 2>/dev/null && break
    sleep 0.1
  done
  kill -INT "$pid"
  wait "$pid"
  echo "exit $?" >"$out.summary"
  grep '^poll: ' "$out.out" | sed -E -e 's/[0-9]+ exchanges, [0-9]+ answers, [0-9]+ failed/N exchanges, N answers, N failed/' \
    -e 's/[0-9.]+ exchanges\/s/R exchanges\/s/' >>"$out.summary"
done
if ! diff -u --label "linux: poll, Ctrl+C" --label "windows: poll, Ctrl+C" \
  "$work/interrupted.linux.summary" "$work/interrupted.windows.summary" ||
  ! grep -q '^exit 130$' "$work/interrupted.linux.summary" ||
  [[ $(wc -l <"$work/interrupted.linux.summary") -ne 2 ]]; then
  echo "poll, Ctrl+C: not ended alike with its summary and 130" >&2
  failed=1
fi

# A COM port that is not there.
"$wine" "$exe" weight --port COM231 >"$work/missing.out" 2>"$work/missing.err"
status=$?
if [[ $status -ne 3 ]] || ! grep -qE 'COM231 \(DEVICE\)|no such device \(.+\)' \
  <(sed -e 's#\\\\\.\\COM231#DEVICE#' "$work/missing.err"); then
  echo "a missing COM port: exit $status (3 expected) with Windows' words:" >&2
  cat "$work/missing.err" >&2
  failed=1
fi

((failed == 0)) && echo "cli_compare: ${#commands[@]} commands and Ctrl+C alike on Linux and under Wine; a missing port told"
exit "$failed"
