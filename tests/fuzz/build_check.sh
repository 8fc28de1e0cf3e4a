#!/usr/bin/env bash
# The README's fuzz build as written there, in a folder of its own: configured with clang, every
# fuzz target built and run over its seeds and over the inputs kept for it under
# tests/data/fuzz-regressions/, under the address and undefined-behaviour sanitizers, which stop
# at the first fault; and the PDF calculator's tests built and run the same checked way. The test
# run calls it, so undefined behaviour that any seed reaches, or a change that breaks the fuzz
# build (which compiles the libraries again, its own way), fails there and not only when someone
# next sets out to fuzz.
#   build_check.sh SOURCE_DIR BUILD_DIR [TARGET...]
set -euo pipefail
source_dir="$1"
build_dir="$2"
shift 2
targets=("$@")

# The same cache entries as scripts/build.sh uses, from whichever folder the tree is in.
export CCACHE_BASEDIR="$source_dir"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# As many compilers as the machine has cores, beside the other tests. No load limit: on a machine
# kept busy by other work the load never falls under it, ninja then runs one compiler at a time,
# and the build outlasts its time.
cores="$(nproc)"
export CMAKE_BUILD_PARALLEL_LEVEL="${QUORL_FUZZ_CHECK_JOBS:-$cores}"
# A fault ends the run where it happened, with its stack.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

cd "$source_dir"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DQUORL_BUILD_FUZZERS=ON >/dev/null
built() { grep -q "^build tests/fuzz/$1:" "$build_dir/build.ninja"; }
# Every target the build has (the PDF import's only where this clang reads the qpdf headers).
if [ "${#targets[@]}" -eq 0 ]; then
  for corpus in tests/fuzz/*_seed_corpus; do
    target="$(basename "$corpus" _seed_corpus)_fuzzer"
    if built "$target"; then
      targets+=("$target")
    else
      echo "build_check: $target is not built here" >&2
    fi
  done
fi
# The PDF calculator's tests under the sanitizers and the library's checked containers, where
# GoogleTest's sources are there to build them the same way (tests/fuzz/CMakeLists.txt).
checks=()
if built pdf_calculator_check; then
  checks+=(pdf_calculator_check)
fi
cmake --build "$build_dir" --target "${targets[@]}" "${checks[@]}"

inputs="$(mktemp -d)"
trap 'rm -rf "$inputs"' EXIT
for target in "${targets[@]}"; do
  parser="${target%_fuzzer}"
  # Seeds and kept inputs in one folder, so that one run reads them all.
  mkdir "$inputs/$parser"
  cp tests/fuzz/"$parser"_seed_corpus/* "$inputs/$parser/"
  cp tests/data/fuzz-regressions/"$parser"-* "$inputs/$parser/" 2>/dev/null || true
  echo "build_check: $target over $(ls "$inputs/$parser" | wc -l) inputs"
  # What it would keep of an input (a slow one, or one that failed, which the output names)
  # goes with the folder.
  "$build_dir/tests/fuzz/$target" -runs=0 -artifact_prefix="$inputs/" "$inputs/$parser"
done
for check in "${checks[@]}"; do
  "$build_dir/tests/fuzz/$check" --gtest_brief=1
done
