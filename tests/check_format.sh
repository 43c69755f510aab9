#!/bin/sh
# Fails when a tracked C++ file differs from what .clang-format makes of it. Outside a git
# checkout (a source tarball) there is no list of tracked files: the check is skipped (77).
root=${1:-.}
if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: formatting not checked"
  exit 77
fi
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format not found (Debian package clang-format)"
  exit 1
fi
cd "$root" || exit 1
out=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>&1)
status=$?
if [ $status -ne 0 ]; then
  printf '%s\n' "$out" | grep 'error:' | sed 's/: error:.*//' | sort -u | sed 's/^/not formatted: /'
  echo "run clang-format -i on the files above"
  exit 1
fi
echo "every tracked C++ file is formatted"
