#!/usr/bin/env bash
# Makes a stand-in for the fixed web-view runtime archive: a cabinet holding the runtime's folder
# with the three files a complete runtime must have.
#   make-test-runtime.sh FOLDER  ->  FOLDER/Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64.cab
# An existing archive is kept, so the size and digest a build compiled in stay true.
set -euo pipefail
folder=${1:?usage: make-test-runtime.sh FOLDER}
name=Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64
archive=$folder/$name.cab
mkdir -p "$folder"
[[ -s "$archive" ]] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/$name"
printf 'stand-in browser\n' >"$work/$name/msedgewebview2.exe"
# Big enough that a download shows progress on its way.
head -c 300000 /dev/urandom >"$work/$name/msedge.dll"
printf 'stand-in ICU data\n' >"$work/$name/icudtl.dat"
(cd "$work" && gcab -c "$work/runtime.cab" "$name/msedgewebview2.exe" "$name/msedge.dll" "$name/icudtl.dat")
mv "$work/runtime.cab" "$archive"
