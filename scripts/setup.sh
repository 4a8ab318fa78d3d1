#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test KORVENDIL.
# Idempotent: packages already present are not touched.
set -euo pipefail

APT_PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git python3
  clang-16 libclang-rt-16-dev
  # core libraries
  libfmt-dev libssl-dev openssl ca-certificates libcurl4-openssl-dev libsodium-dev
  zlib1g-dev libutf8proc-dev libisal-dev
  # tests, benchmarks and fixtures
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libsimdjson-dev
  libcpp-httplib-dev zip unzip libarchive-tools curl locales minisign
  # the window shell, its window tests and screenshot
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev nodejs
  xvfb xauth dbus dbus-x11 x11-utils x11-apps xdotool openbox webkit2gtk-driver
  # the page's load check under its content security policy
  chromium
  # the icons, and the Debian package with its checks
  librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, so that the tests prove that numbers in files
# never follow the process locale.
if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  echo "setup: generating the fr_FR.UTF-8 locale"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
fi

# The page's npm packages, pinned by ui/package-lock.json.
"$(dirname "$0")/../ui/scripts/ensure-deps.sh"
