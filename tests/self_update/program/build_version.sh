#!/usr/bin/env bash
# Builds the program once more from the same sources at another version, with this build's
# download sources and test authority, so that the two versions meet the same loopback sources.
# Usage: build_version.sh <source folder> <build folder> <version> <build type> <CDN> <VPS> <mirror> <CA file>
set -euo pipefail
source=$1 build=$2 version=$3 type=$4 cdn=$5 vps=$6 mirror=$7 ca=$8
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE="$type" -DGRAVENHOLT_VERSION="$version" \
  -DGRAVENHOLT_SOURCE_CDN="$cdn" -DGRAVENHOLT_SOURCE_VPS="$vps" -DGRAVENHOLT_SOURCE_MIRROR="$mirror" \
  -DGRAVENHOLT_TEST_CA_FILE="$ca" >/dev/null
cmake --build "$build" --target gravenholt-updater --parallel "${GRAVENHOLT_JOBS:-2}"
