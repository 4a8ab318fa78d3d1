#!/usr/bin/env bash
# The demo: builds the demo launcher and the page, starts the local demo
# service (our own demo catalogue, news, community, chat and presence, French
# first), then the real launcher window against it. No network is needed.
# The demo service stops when the launcher exits.
#
# Without a display (no DISPLAY nor WAYLAND_DISPLAY) the same launcher runs
# under xvfb-run; once the demo catalogue is shown a screenshot of the screen
# is saved in build-demo/, its path printed, and the launcher is closed.
#
# The demo build trusts the demo service's certificate authority and its
# release-signing key, and nothing else; a release build trusts neither. The
# key is made on the first run in build-demo/demo-service (never committed,
# never printed) and kept, so the games installed in the demo stay trusted;
# each demo game is a signed release of the test game that plays a few
# seconds and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh

demo=$root/build-demo
port=${KV_DEMO_PORT:-47443}
service_dir=$demo/demo-service
mkdir -p "$service_dir"
demo_options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=ON
  -DKV_SERVICE_BASE="https://127.0.0.1:$port" -DKV_EXTRA_CA_FILE="$service_dir/ca.pem")
cmake -S . -B "$demo" "${demo_options[@]}" >/dev/null
cmake --build "$demo" -j "$(nproc)" --target korvendil-test-service
# The demo release key, then the launcher built to trust its public half.
"$demo/tests/korvendil-test-service" --make-key --dir "$service_dir" >/dev/null
trusted_keys=$(cat "$service_dir/trusted-keys.json")
cmake -S . -B "$demo" "${demo_options[@]}" -DKV_TRUSTED_KEYS="$trusted_keys" >/dev/null
cmake --build "$demo" -j "$(nproc)" --target korvendil korvendil-test-service

# The demo's own folders, apart from a real installation's.
home=$demo/home
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state
mkdir -p "$XDG_CONFIG_HOME"

service_out=$service_dir/service.out
"$demo/tests/korvendil-test-service" --demo --port "$port" --dir "$service_dir" >"$service_out" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^origin ' "$service_out" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$service_out"; echo "KORVENDIL : le service de démonstration n'a pas démarré."; exit 1; }
  sleep 0.1
done
echo "KORVENDIL : service de démonstration sur https://127.0.0.1:$port"

launcher=$demo/src/main/korvendil
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  status=0
  "$launcher" "$@" || status=$?
  exit "$status"
fi

echo "KORVENDIL : aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) : le lanceur tourne sous xvfb-run, une capture d'écran sera enregistrée."
shot=$demo/demo-window.png
rm -f "$shot"
export KV_DEMO_LAUNCHER=$launcher KV_DEMO_SHOT=$shot KV_DEMO_IMAGES=$XDG_CACHE_HOME/korvendil/images
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
  set -u
  "$KV_DEMO_LAUNCHER" &
  launcher=$!
  # The catalogue is shown once the page has asked for its first pictures.
  for _ in $(seq 300); do
    [ -n "$(ls -A "$KV_DEMO_IMAGES" 2>/dev/null)" ] && break
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  sleep 2
  xwd -root -silent >"$KV_DEMO_SHOT.xwd" && python3 - "$KV_DEMO_SHOT.xwd" "$KV_DEMO_SHOT" <<"PY"
# XWD (ZPixmap, 24 or 32 bits per pixel, true colour) to PNG, with the standard library only.
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
header_size, width, height = fields[0], fields[4], fields[5]
byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
pixels = data[header_size + ncolors * 12:]
step = bits_per_pixel // 8
rows = bytearray()
for y in range(height):
    line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
    rows.append(0)
    for x in range(width):
        p = line[x * step:(x + 1) * step]
        b, g, r = (p[0], p[1], p[2]) if byte_order == 0 else (p[-1], p[-2], p[-3])
        rows += bytes((r, g, b))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
  rm -f "$KV_DEMO_SHOT.xwd"
  # The window closes the ordinary way: SIGTERM runs the same exit steps.
  kill -TERM "$launcher" 2>/dev/null
  wait "$launcher"
'
if [ -s "$shot" ]; then
  echo "KORVENDIL : capture d'écran : $shot"
else
  echo "KORVENDIL : la capture d'écran n'a pas pu être faite."
  exit 1
fi
