#!/usr/bin/env bash
# Installs the MicroPython interpreter that the console tests talk to (its WebAssembly port,
# run by Node) into DIR/node_modules, unless that exact version is there already.
set -euo pipefail
package=@micropython/micropython-webassembly-pyscript
version=1.27.0
dir="${1:?usage: micropython.sh DIR}"
installed="$dir/node_modules/$package/package.json"
if [ -f "$installed" ] && grep -q "\"version\": \"$version\"" "$installed"; then
    exit 0
fi
mkdir -p "$dir"
npm install --prefix "$dir" --no-save --no-package-lock --no-audit --no-fund \
    "$package@$version"
grep -q "\"version\": \"$version\"" "$installed"
