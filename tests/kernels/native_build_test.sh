#!/bin/sh
# The core built for this processor (-march=native, every instruction it
# has enabled in every file) runs the searches of the release build draw for
# draw, with each kernel set. A compiler that mistranslates code once wider
# instructions are enabled (GCC 12 folds some AVX2 blends wrongly when
# AVX-512VL and BW are on) shows here as a difference.
# Usage: native_build_test.sh SOURCE-DIR BUILD-DIR RELEASE-CLI [COMPILER-LAUNCHER]
# Exits 77 (skipped) where no such build can be made.
set -eu
source=$1 build=$2 release=$3 launcher=${4:-}
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

compiler=${CXX:-c++}
echo 'int main() { return 0; }' > "${TMPDIR:-/tmp}/native-probe-$$.cpp"
if ! "$compiler" -march=native -o /dev/null "${TMPDIR:-/tmp}/native-probe-$$.cpp" 2>/dev/null; then
    rm -f "${TMPDIR:-/tmp}/native-probe-$$.cpp"
    skip "$compiler does not build for -march=native here"
fi
rm -f "${TMPDIR:-/tmp}/native-probe-$$.cpp"
command -v cmake > /dev/null || skip "no cmake"
generator=
command -v ninja > /dev/null && generator="-G Ninja"

# Only the core and the command line: no windows, benchmarks or Python.
# shellcheck disable=SC2086
cmake -S "$source" -B "$build" $generator -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-march=native \
    -DLEXIDRIFT_GUI=OFF -DLEXIDRIFT_BENCH=OFF -DLEXIDRIFT_PYTHON=OFF \
    ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} > "$build.configure.log" 2>&1 ||
    fail "configuring the native build failed: $(tail -5 "$build.configure.log")"
cmake --build "$build" --target lexidrift-cli -j "${JOBS:-2}" > "$build.build.log" 2>&1 ||
    fail "the native build failed: $(tail -20 "$build.build.log")"
native=$build/cli/lexidrift-cli

sets=$("$release" --version | sed -n 2p | sed 's/.*runs //; s/)//; s/,//g')
[ -n "$sets" ] || fail "the release build names no kernel set"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
runs_of() {
    program=$1
    set -- --seed 0x5EED --termination continuous --limit 40
    "$program" run "$@" --trace - --population 3001 --context sensitive
    "$program" run "$@" --trace - --population 2999 --recruitment active --context free
    "$program" run "$@" --trace - --population 4000 --recruitment combination --search-space-size 50000
    "$program" run "$@" --trace - --network lattice --lattice-width 37 --lattice-height 23 --radius 3 --recruitment active
    "$program" run "$@" --agents - --network lattice --lattice-width 40 --lattice-height 40 --radius 50
}
for set in $sets; do
    LEXIDRIFT_KERNELS=$set runs_of "$release" > "$scratch/release" 2>&1 || fail "release runs failed ($set)"
    LEXIDRIFT_KERNELS=$set runs_of "$native" > "$scratch/native" 2>&1 || fail "native runs failed ($set)"
    cmp -s "$scratch/release" "$scratch/native" ||
        fail "with $set the native build differs: $(diff "$scratch/release" "$scratch/native" | head -4)"
    echo "$set: the native build agrees"
done
