#!/usr/bin/env bash
# Runs the README's test command exactly as it stands there: the one-line
# code block after the line "<!-- ci: the test command -->".
set -euo pipefail
cd "$(dirname "$0")/.."
command=$(awk '/^<!-- ci: the test command -->$/ {found = 1; next}
  found && /^```/ {if (inside) exit; inside = 1; next}
  inside {print}' README.md)
if [ -z "$command" ] || [ "$(printf '%s\n' "$command" | wc -l)" -ne 1 ]; then
  echo "README.md: no one-line test command after '<!-- ci: the test command -->'" >&2
  exit 1
fi
echo "+ $command"
bash -euo pipefail -c "$command"
