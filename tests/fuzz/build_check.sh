#!/usr/bin/env bash
# The README's fuzz build as written there, in a folder of its own: configured with clang, one
# fuzz target built and run over its seeds, and the PDF calculator's tests built and run the
# same checked way. The test run calls it, so a change that breaks the fuzz build (which compiles
# the model again, its own way) fails there and not only when someone next sets out to fuzz. The
# document reader's fuzzer is the cheapest target that needs that copy of the model.
#   build_check.sh SOURCE_DIR BUILD_DIR [TARGET]
set -euo pipefail
source_dir="$1"
build_dir="$2"
target="${3:-document_reader_fuzzer}"

# The same cache entries as scripts/build.sh uses, from whichever folder the tree is in.
export CCACHE_BASEDIR="$source_dir"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# One compiler at a time: the other tests run beside this one.
export CMAKE_BUILD_PARALLEL_LEVEL="${QUORL_FUZZ_CHECK_JOBS:-1}"

cd "$source_dir"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DQUORL_BUILD_FUZZERS=ON >/dev/null
# The PDF calculator's tests under the sanitizers and the library's checked containers, where
# GoogleTest's sources are there to build them the same way (tests/fuzz/CMakeLists.txt).
checks=()
if grep -q '^build tests/fuzz/pdf_calculator_check:' "$build_dir/build.ninja"; then
  checks+=(pdf_calculator_check)
fi
cmake --build "$build_dir" --target "$target" "${checks[@]}"
"$build_dir/tests/fuzz/$target" -runs=0 "tests/fuzz/${target%_fuzzer}_seed_corpus"
for check in "${checks[@]}"; do
  "$build_dir/tests/fuzz/$check" --gtest_brief=1
done
