#!/usr/bin/env bash
# Installs the Debian packages the driver, its tests and its tools need (ca-certificates: the
# platform bundle a data source without TrustedCerts trusts; valgrind: scripts/bench-compare.sh's
# instruction counts; acl: setfacl, for the tests of files that access control lists let others
# write).
# Idempotent: packages already installed are skipped, and nothing runs when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config lld
  libicu-dev libcurl4-openssl-dev libssl-dev
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libavro-dev libboost-dev libboost-filesystem-dev libboost-regex-dev
  libexpat1-dev rapidjson-dev
  unixodbc-dev unixodbc odbcinst
  libsqlite3-dev libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3-pyodbc libdbd-odbc-perl openssl ca-certificates libcrypt-dev
  xdg-utils acl
  libgtk-3-dev xvfb xauth xdotool xclip
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
