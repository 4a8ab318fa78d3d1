#!/usr/bin/env bash
# Installs the page's npm packages with `npm ci` when node_modules is missing
# or was installed from another package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."
stamp=node_modules/.kv-package-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "ui: installing npm packages (npm ci)"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" > "$stamp"
fi
