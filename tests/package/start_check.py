#!/usr/bin/env python3
"""Starts the launcher from its Debian package, unpacked into a temporary root
(dpkg-deb -x; never installed on the machine), and checks what a player's
desktop sees of it:

    start_check.py <package.deb> <screenshot.png>

It runs itself under `xvfb-run -a dbus-run-session`, with the openbox window
manager, a HOME of its own and no reachable service. Every request of the
launcher goes to a local proxy here (https_proxy), which refuses it after
reading the request's head: the launcher announces its install kind there in
its user agent, "KORVENDIL/1.8.0 (Linux; deb)", the kind that get_diagnostics
reports as "package" (both read the one stamp of the program). Checks:

- a window of the program shows, titled "KORVENDIL", its class the desktop
  entry's StartupWMClass, and the application id owned on the session bus;
- its _NET_WM_ICON is exactly one 32 by 32 icon, the pixels of the package's
  32x32 hicolor icon;
- the window shows the page (with no service, its first-run screen); the
  screen is saved as <screenshot.png>;
- the user agent carries the launcher's version and the kind "deb";
- SIGTERM ends the program with status 0 and its log's stop line.

Prints "PASS name" or "FAIL name detail" per check; exit status 0 when every
check passed, 77 when no display can be made.
"""
import configparser
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from png_pixels import read_png, write_png  # noqa: E402

from checks import Checks  # noqa: E402

APP_ID = "com.halbrecontier.korvendil"
VERSION = "1.8.0"
BACKGROUND = (0x05, 0x07, 0x0D)
ACCENTS = ((0x2F, 0x7B, 0xFF), (0x25, 0xD9, 0xF5))  # the page's action blue and cyan
# Generous bounds for a loaded machine: each wait ends as soon as its state is there.
DEADLINE = 120

check = Checks()


def wait_for(what, probe, interval=0.25):
    """Calls probe() until it returns something true, within DEADLINE seconds."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = probe()
        if value:
            return value
        time.sleep(interval)
    print(f"… gave up waiting for {what}", flush=True)
    return None


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True).stdout


class RefusingProxy:
    """An HTTP proxy on loopback that keeps the head of every request and refuses it."""

    def __init__(self):
        self.heads = []
        self.lock = threading.Lock()
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(connection,), daemon=True).start()

    def _answer(self, connection):
        with connection:
            head = b""
            connection.settimeout(10)
            try:
                while b"\r\n\r\n" not in head and len(head) < 65536:
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    head += chunk
                with self.lock:
                    self.heads.append(head.decode("latin-1"))
                connection.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass

    def user_agents(self):
        with self.lock:
            heads = list(self.heads)
        agents = []
        for head in heads:
            for line in head.split("\r\n")[1:]:
                name, _, value = line.partition(":")
                if name.strip().lower() == "user-agent":
                    agents.append(value.strip())
        return agents


class Screen:
    """The whole screen as xwd reads it: a true-colour picture of 24 or 32 bits a pixel."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, self.width, self.height = fields[0], fields[4], fields[5]
        byte_order, bits_per_pixel, self.line = fields[7], fields[11], fields[12]
        if bits_per_pixel not in (24, 32) or fields[14:17] != (0xFF0000, 0xFF00, 0xFF):
            raise RuntimeError(f"unexpected screen format: {bits_per_pixel} bits, masks {fields[14:17]}")
        self.step = bits_per_pixel // 8
        # Byte offsets of red, green and blue within a pixel.
        self.offsets = (2, 1, 0) if byte_order == 0 else (self.step - 3, self.step - 2, self.step - 1)
        self.pixels = data[header_size + fields[19] * 12 :]

    def pixel(self, x, y):
        i = y * self.line + x * self.step
        return tuple(self.pixels[i + o] for o in self.offsets)

    def rgb(self):
        out = bytearray(self.width * self.height * 3)
        for y in range(self.height):
            row = self.pixels[y * self.line : y * self.line + self.width * self.step]
            for channel, offset in enumerate(self.offsets):
                out[y * self.width * 3 + channel : (y + 1) * self.width * 3 : 3] = row[offset :: self.step]
        return bytes(out)


def read_screen():
    data = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
    return Screen(data) if len(data) > 100 else None


def window_rectangle(window):
    info = run("xwininfo", "-id", window)
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    try:
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))
    except (KeyError, ValueError):
        return None


def near(colour, other, tolerance):
    return sum(abs(a - b) for a, b in zip(colour, other)) <= tolerance


def page_drawn(screen, rectangle):
    """Whether the window shows the page's own screen, from one pixel in four:
    more than its background colour, the action colours of its buttons and
    icons, and none of the white of an error page."""
    x0, y0, w, h = rectangle
    drawn = accent = white = total = 0
    for y in range(max(0, y0), min(screen.height, y0 + h), 2):
        for x in range(max(0, x0), min(screen.width, x0 + w), 2):
            pixel = screen.pixel(x, y)
            total += 1
            drawn += not near(pixel, BACKGROUND, 24)
            accent += any(near(pixel, colour, 40) for colour in ACCENTS)
            white += near(pixel, (255, 255, 255), 12)
    total = max(1, total)
    return drawn / total > 0.02 and accent >= 50 and white / total < 0.05


def icon_cardinals(window):
    """The window's _NET_WM_ICON as a list of numbers (xprop draws it as a
    picture unless given the property's format)."""
    text = run("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+\n", "_NET_WM_ICON")
    if not text.startswith("_NET_WM_ICON="):
        return []
    return [int(n) for n in text.split("=", 1)[1].replace(",", " ").split()]


def inner(package, screenshot):
    work = tempfile.mkdtemp(prefix="korvendil-package-")
    wm = None
    launcher = None
    try:
        root = os.path.join(work, "root")
        home = os.path.join(work, "home")
        os.makedirs(home)
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        program = os.path.join(root, "usr", "bin", "korvendil")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(root, "usr", "share", "applications", APP_ID + ".desktop"), encoding="utf-8")
        desktop = entry["Desktop Entry"]

        if shutil.which("openbox"):
            wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for("the window manager", lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))

        proxy = RefusingProxy()
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and "proxy" not in k.lower()}
        env.update(HOME=home, LANG="fr_FR.UTF-8", GDK_BACKEND="x11")
        for name in ("https_proxy", "HTTPS_PROXY", "http_proxy"):
            env[name] = f"http://127.0.0.1:{proxy.port}"
        output = open(os.path.join(work, "launcher-output.txt"), "w")
        launcher = subprocess.Popen([program], env=env, stdout=output, stderr=subprocess.STDOUT, cwd=home)

        found = wait_for("the window", lambda: run("xdotool", "search", "--onlyvisible", "--pid", str(launcher.pid)).split())
        if not check("window_shown", bool(found), "no visible window of the program"):
            return
        window = found[0]
        names = run("xprop", "-id", window, "-notype", "WM_CLASS", "_NET_WM_NAME")
        check("window_title", f'_NET_WM_NAME = "KORVENDIL"' in names, names.strip())
        wm_class = names.split("WM_CLASS = ", 1)[1].splitlines()[0] if "WM_CLASS = " in names else ""
        classes = [c.strip().strip('"') for c in wm_class.split(",")]
        check("window_class_is_the_entrys", len(classes) == 2 and classes[1] == desktop.get("StartupWMClass") == APP_ID,
              f"WM_CLASS {classes}, StartupWMClass {desktop.get('StartupWMClass')}")
        owner = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.NameHasOwner", f"string:{APP_ID}")
        check("application_id_on_the_bus", "boolean true" in owner, owner.strip())
        check("entry_icon_is_the_application_id", desktop.get("Icon") == APP_ID, str(desktop.get("Icon")))

        width, height, rgba = read_png(os.path.join(root, "usr", "share", "icons", "hicolor", "32x32", "apps", APP_ID + ".png"))
        expected = [width, height] + [
            (rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2] for i in range(0, len(rgba), 4)
        ]
        icon = wait_for("the window icon", lambda: icon_cardinals(window))
        check("window_icon_is_the_32_pixel_one", icon == expected,
              f"{len(icon or [])} numbers, size {icon[:2] if icon else None}")

        agents = wait_for("a request through the proxy", proxy.user_agents)
        check("package_kind_deb", bool(agents) and all(a == f"KORVENDIL/{VERSION} (Linux; deb)" for a in agents),
              f"user agents {sorted(set(agents or []))}")

        # The page is shown once the window holds the page's own screen and two
        # readings a second apart agree (the first-run screen is still).
        state = {"last": None}

        def settled_page():
            rectangle = window_rectangle(window)
            screen = read_screen()
            if not rectangle or not screen:
                return None
            previous, state["last"] = state["last"], screen
            if previous is None or previous.pixels != screen.pixels or not page_drawn(screen, rectangle):
                return None
            return screen, rectangle

        shown = wait_for("the page", settled_page, interval=1.0)
        if shown:
            screen, rectangle = shown
            write_png(screenshot, screen.width, screen.height, screen.rgb())
            print(f"screenshot: {screenshot}", flush=True)
        check("page_shown", bool(shown), "the window never showed the page's screen")

        launcher.send_signal(signal.SIGTERM)
        try:
            status = launcher.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            status = None
        check("ends_cleanly_on_sigterm", status == 0, f"status {status}")
        log_path = os.path.join(home, ".local", "state", "korvendil", "logs", "launcher.log")
        log = open(log_path, encoding="utf-8").read() if os.path.exists(log_path) else ""
        lines = log.strip().splitlines()
        check("log_start_and_stop", f"KORVENDIL {VERSION} (desktop) démarre" in log and bool(lines)
              and lines[-1].endswith("KORVENDIL s'arrête"), lines[-1] if lines else "no log")
        if check.failures:
            output.flush()
            print("--- launcher output:\n" + open(output.name, encoding="utf-8", errors="replace").read()[-4000:])
    finally:
        if launcher and launcher.poll() is None:
            launcher.kill()
            launcher.wait()
        if wm:
            wm.terminate()
            wm.wait()
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    package, screenshot = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    if not os.environ.get("KV_PACKAGE_START_INNER"):
        for tool in ("xvfb-run", "dbus-run-session", "xdotool", "xprop", "xwd", "xwininfo"):
            if not shutil.which(tool):
                print(f"SKIP: {tool} missing")
                return 77
        screen = ["-s", "-screen 0 1600x1000x24"]
        if subprocess.run(["xvfb-run", "-a", *screen, "true"], capture_output=True).returncode != 0:
            print("SKIP: no virtual display")
            return 77
        env = dict(os.environ, KV_PACKAGE_START_INNER="1")
        return subprocess.run(["xvfb-run", "-a", *screen, "dbus-run-session", "--", sys.executable,
                               os.path.abspath(__file__), package, screenshot], env=env).returncode
    inner(package, screenshot)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
