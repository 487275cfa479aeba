#!/bin/sh
# lexidrift-cli with each kernel set this processor runs, forced through
# LEXIDRIFT_KERNELS: --version names the set in use, every set gives the same
# runs draw for draw, and a set that cannot be used is refused with one line.
# Usage: kernel_sets_test.sh LEXIDRIFT-CLI
set -eu
cli=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

line2=$(env -u LEXIDRIFT_KERNELS "$cli" --version | sed -n 2p)
case $line2 in
    "kernels: "*" (this processor runs "*")") ;;
    *) fail "--version does not name the kernel set: '$line2'" ;;
esac
runs=${line2#*runs }
runs=$(printf '%s' "${runs%)}" | tr -d ',')
chosen=$(printf '%s' "$line2" | cut -d' ' -f2)
widest=$(printf '%s' "$runs" | cut -d' ' -f1)
[ "$chosen" = "$widest" ] || fail "chose $chosen, not the widest set $widest"
echo "this processor runs: $runs"

# A few runs that reach every kernel: the three agent kinds, both networks,
# a lattice with more agents than cells, a long generated document.
runs_of() {
    set -- --seed 0x5EED --termination continuous --limit 40
    "$cli" run "$@" --trace - --population 3001 --context sensitive
    "$cli" run "$@" --trace - --population 2999 --recruitment active --context free
    "$cli" run "$@" --trace - --population 4000 --recruitment combination --search-space-size 50000
    "$cli" run "$@" --trace - --network lattice --lattice-width 37 --lattice-height 23 --radius 3 --recruitment active
    "$cli" run "$@" --agents - --network lattice --lattice-width 40 --lattice-height 40 --radius 50
}
for set in $runs; do
    got=$(LEXIDRIFT_KERNELS=$set "$cli" --version | sed -n 2p | cut -d' ' -f2)
    [ "$got" = "$set" ] || fail "LEXIDRIFT_KERNELS=$set ran $got"
    LEXIDRIFT_KERNELS=$set runs_of > "$scratch/$set.txt" 2>&1 || fail "the runs failed with $set"
done
for set in $runs; do
    cmp -s "$scratch/$widest.txt" "$scratch/$set.txt" || fail "$set and $widest differ: $(diff "$scratch/$widest.txt" "$scratch/$set.txt" | head -3)"
done
[ "$(wc -l < "$scratch/$widest.txt")" -gt 200 ] || fail "the runs wrote too little"

# Refusals: one line on standard error, the usage exit code, nothing run.
for bad in sse9 avx512x; do
    if LEXIDRIFT_KERNELS=$bad "$cli" run --text ab --search a --limit 1 > "$scratch/out" 2> "$scratch/err"; then
        fail "LEXIDRIFT_KERNELS=$bad was not refused"
    else
        code=$?
    fi
    [ "$code" = 2 ] || fail "LEXIDRIFT_KERNELS=$bad ended with $code, not 2"
    [ "$(wc -l < "$scratch/err")" = 1 ] || fail "the refusal is not one line: $(cat "$scratch/err")"
    grep -q "^lexidrift-cli: LEXIDRIFT_KERNELS=$bad: no such kernel set (this one runs: " "$scratch/err" ||
        fail "unclear refusal: $(cat "$scratch/err")"
    [ ! -s "$scratch/out" ] || fail "a refused run wrote output"
done
# A set of this build the processor lacks, when there is one.
for set in avx512 avx2; do
    case " $runs " in *" $set "*) continue ;; esac
    if LEXIDRIFT_KERNELS=$set "$cli" --version > /dev/null 2> "$scratch/err"; then fail "$set was not refused"; fi
    grep -q "this processor cannot run that kernel set" "$scratch/err" || fail "unclear refusal: $(cat "$scratch/err")"
done
echo "PASS"
