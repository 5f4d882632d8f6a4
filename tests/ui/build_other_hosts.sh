#!/usr/bin/env bash
# Builds the program once more with hosts of its own: the website, the wiki and the download
# sources on one loopback port of the window tests, and, compiled in as its test trust, the test
# authority together with the test server's own certificate, which the web view then accepts
# from the website's host.
# Usage: build_other_hosts.sh <source folder> <build folder> <port> <test CA folder>
set -euo pipefail
source=$1 build=$2 port=$3 ca=$4
mkdir -p "$build"
cat "$ca/ca.pem" "$ca/server.pem" >"$build/trusted.pem.new"
cmp -s "$build/trusted.pem.new" "$build/trusted.pem" || mv "$build/trusted.pem.new" "$build/trusted.pem"
rm -f "$build/trusted.pem.new"
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGRAVENHOLT_SITE_HOST="localhost:$port" -DGRAVENHOLT_WIKI_HOST="wiki.localhost:$port" \
  -DGRAVENHOLT_SOURCE_CDN="https://127.0.0.1:$port/cdn/" \
  -DGRAVENHOLT_SOURCE_VPS="https://127.0.0.1:$port/v2/" \
  -DGRAVENHOLT_SOURCE_MIRROR="https://127.0.0.1:$port/mirror/" \
  -DGRAVENHOLT_TEST_CA_FILE="$build/trusted.pem" -DGRAVENHOLT_TEST_SITE_PORT="$port" >/dev/null
cmake --build "$build" --target gravenholt-updater --parallel "${GRAVENHOLT_JOBS:-2}"
