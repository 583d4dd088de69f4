#!/bin/sh
# Builds and runs the stress run: 16 console doors at once, 50 sessions
# each, over one data directory made from scratch. Extra arguments go to
# the program (--door PATH, --nodes N, --sessions N, --seed N).
set -e
build=${BUILD:-build/default}
cmake --build "$build" --target morvanti_stress morvanti-nc
exec "$build/bench/stress/morvanti_stress" --nodes 16 --sessions 50 "$@"
