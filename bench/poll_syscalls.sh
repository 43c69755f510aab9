#!/bin/sh
# System calls of one poll of the measured values (open, request, 54-byte reply, close) over
# a pseudo-terminal against vexa04-sim at 9600 bit/s: bench_core_poll_syscalls under strace -c
# with no polls and with POLLS of them; the difference, divided by POLLS, by call.
#
#   bench/poll_syscalls.sh BUILD-DIR [POLLS]
set -eu
build=${1:?build directory}
polls=${2:-100}
bench=$build/bench/bench_core_poll_syscalls
sim=$build/tools/sim/vexa04-sim
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
strace -c -o "$tmp/none" "$bench" 0 "$sim" >/dev/null
strace -c -o "$tmp/many" "$bench" "$polls" "$sim"
# strace -c lines: % time, seconds, usecs/call, calls, [errors,] syscall
echo "system calls per poll ($polls polls):"
awk -v polls="$polls" '
    function take(file, into,    line, f, n) {
        while ((getline line < file) > 0) {
            n = split(line, f)
            if (n >= 5 && f[1] ~ /^[0-9.]+$/ && f[n] != "total")
                into[f[n]] = f[4]
        }
    }
    BEGIN {
        take(ARGV[1], none); take(ARGV[2], many)
        for (c in many) {
            d = (many[c] - none[c]) / polls
            if (d >= 0.005) { printf "  %-16s %7.2f\n", c, d; sum += d }
        }
        printf "  %-16s %7.2f\n", "(all)", sum
        exit
    }' "$tmp/none" "$tmp/many" | sort -k2 -n -r
