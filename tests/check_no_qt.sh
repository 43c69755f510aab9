#!/bin/sh
# Fails when a file outside the GUI target includes a Qt header.
root=${1:-.}
hits=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]|qt)' \
  "$root/src/core" "$root/tools" "$root/fuzz" \
  "$root/tests/core" "$root/tests/sim" "$root/tests/e2e" 2>/dev/null)
if [ -n "$hits" ]; then
  echo "Qt included outside the GUI target:"
  echo "$hits"
  exit 1
fi
echo "no Qt outside the GUI target"
