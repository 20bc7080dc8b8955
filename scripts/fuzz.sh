#!/usr/bin/env bash
# Runs each fuzz target for a bounded time (default 120 s each; first argument to change it).
# Findings land in build-fuzz/fuzz/ as crash-* files: each becomes a test and a fix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
"$root/scripts/deps.sh" clang libclang-rt-14-dev
PRESET=fuzz "$root/scripts/build.sh" -DVRT520_FUZZ_SECONDS="$seconds"
cd "$root/build-fuzz" && ctest --output-on-failure
