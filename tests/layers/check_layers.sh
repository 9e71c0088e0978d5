#!/usr/bin/env bash
# The layers hold: an include runs only down (tools and forms -> report, monitor -> diagnostics, search ->
# terminal -> protocol -> comport -> base), nothing below forms/ includes forms/, and no layer but forms/ includes a
# Qt header, and no window names another window's global. Prints every break and fails; run by
# the suite.
#   tests/layers/check_layers.sh [source root]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2

rank() {
  case $1 in
    base) echo 0 ;;
    comport) echo 1 ;;
    protocol) echo 2 ;;
    terminal) echo 3 ;;
    diagnostics | search) echo 4 ;;
    report | monitor) echo 5 ;;
    tools | forms) echo 6 ;;
    *) echo -1 ;;
  esac
}

bad=0
for layer in base comport protocol terminal diagnostics search report monitor tools forms; do
  mine=$(rank "$layer")
  while IFS=: read -r file line text; do
    target=${text#*\"}
    target=${target%%\"*}
    top=${target%%/*}
    theirs=$(rank "$top")
    ((theirs < 0)) && continue  # a header beside the file, or a generated one
    if ((theirs > mine)) || { ((theirs == mine)) && [[ $top != "$layer" && $mine -lt 6 ]]; } ||
      [[ $top == forms && $layer != forms ]]; then
      echo "$file:$line: $layer/ includes $target, which is not below it"
      bad=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$layer")
  if [[ $layer != forms ]]; then
    while IFS= read -r hit; do
      echo "$hit: a Qt header in the Qt-free $layer/"
      bad=1
    done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$layer")
  fi
done
# The windows are wired by the shell: no window names another window's global.
declare -A home=([Form1]=shell/Main [AboutBox]=shell/AboutUnit [Form3]=settings/Port_P
  [FirstWin]=weight/UnitFirstWin [DInOutTest]=dinout/UnitDInOut [MessEd]=request/UnitEdMes
  [ExchangeLog]=diagnostics/ExchangeLog)
for global in "${!home[@]}"; do
  while IFS= read -r hit; do
    file=${hit%%:*}
    [[ $file == forms/shell/* || $file == "forms/${home[$global]}".* ]] && continue
    echo "$hit: a window names the global $global (the shell wires windows)"
    bad=1
  done < <(grep -rnw --include='*.h' --include='*.cpp' "$global" forms | grep -Ev '^[^:]*:[0-9]*:[[:space:]]*(//|#[[:space:]]*include)')
done
if ((bad == 0)); then echo "layers: every include runs down, no window names another's global"; fi
exit $bad
