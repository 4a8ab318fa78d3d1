#!/usr/bin/env bash
# Builds the Debian package build-package/korvendil_1.8.0_amd64.deb: a Release
# build of the launcher stamped as a deb package (KV_PACKAGE_KIND=deb), with
# Debian's build and hardening flags, without tests, the demo service's
# authority or the automation switch, packed by CPack from the install rules.
# Its dependencies come from dpkg-shlibdeps. KV_JOBS sets the build's parallel
# jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

out=build-package
jobs=${KV_JOBS:-$(nproc)}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKV_TESTS=OFF -DKV_BENCH=OFF -DKV_PACKAGE_KIND=deb \
  -DKV_AUTOMATION=OFF -DKV_DEVELOPER_EXTRAS=OFF -DKV_EXTRA_CA_FILE= \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$out" -j "$jobs"
rm -f "$out"/korvendil_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
echo "package: $out/korvendil_1.8.0_amd64.deb"
