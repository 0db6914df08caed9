#!/usr/bin/env bash
# Refreshes the user guide's screenshots: the app's end-to-end run under a virtual display, its
# pictures copied to docs/images/. Look at each picture before committing it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/tests/e2e/app-end-to-end.sh" \
    "$build/release/CorvaneTimbrix_artefacts/Release/Standalone/Corvane Timbrix" "$build/e2e" "$root/docs/images"
