#!/usr/bin/env bash
# CTest: the manifests of this folder against the Kubernetes API schema (validate/check.js).
# Skipped (status 77) only where Node.js or npm is missing; scripts/setup.sh installs both and
# the schema package.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIPPED: Node.js or npm is not installed (scripts/setup.sh installs them)"
  exit 77
fi
if [ ! -d "$here/validate/node_modules/kubernetes-models" ]; then
  echo "manifest check: the schema package is not installed: run scripts/setup.sh" >&2
  exit 1
fi
exec node "$here/validate/check.js" "$here"
