#!/usr/bin/env bash
# Builds KORVENDIL and starts the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/src/korvendil ]; then
  exec build/src/korvendil "$@"
fi
echo "KORVENDIL : le cœur est construit, mais la fenêtre du lanceur n'existe pas encore."
echo "KORVENDIL: the core is built, but the launcher window does not exist yet."
