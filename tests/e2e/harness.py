"""What every journey stands on: a fresh HOME, the test service in demo mode,
WebKitWebDriver, and the launcher started by it in its real window.

The launcher is the demo-style test build: its service address is the loopback
port given here and it trusts the certificate authority the service writes
into its folder; started with --automation it accepts the driver's session.
"""
import os
import shutil
import signal
import socket
import subprocess
import time

from webdriver import STATE_WAIT_S, Session

DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
LOCALES = {"fr": "fr_FR.UTF-8", "en": "en_US.UTF-8"}


class Skipped(Exception):
    """This machine cannot give what the journey needs (a mount, a device)."""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, what, seconds=STATE_WAIT_S):
    """Polls `condition` until it is true; the bound only names a wait that never ends."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def stop_process(process, seconds=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Service:
    """korvendil-test-service --demo on the launcher's built-in port."""

    def __init__(self, program, port, folder, log_folder):
        self.program, self.port, self.folder = program, port, folder
        self.log_path = os.path.join(log_folder, "service.out")
        self.process = None
        self.started = False

    def start(self, *options):
        """Starts the service; `options` are more of its command-line options."""
        os.makedirs(self.folder, exist_ok=True)
        before = self._announcements()
        log = open(self.log_path, "a")
        command = [self.program, "--demo", "--port", str(self.port), "--dir", self.folder, *options]
        if self.started:  # a launcher that started earlier trusts this run's authority only
            command.append("--keep-certificates")
        self.process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.started = True

        def announced():
            if self.process.poll() is not None:
                raise AssertionError(f"the test service ended at start ({self.log_path})")
            return self._announcements() > before  # this start's, not an earlier one's
        wait_until(announced, "the test service")

    def _announcements(self):
        """How many starts the log announces so far."""
        if not os.path.exists(self.log_path):
            return 0
        with open(self.log_path) as text:
            return sum(1 for line in text if line.startswith("origin "))

    def _lines(self, start):
        with open(self.log_path) as text:
            return [line.rstrip("\n") for line in text if line.startswith(start)]

    def publish_newer(self):
        """Has the service publish a newer release of every demo game; returns its version."""
        before = len(self._lines("published "))
        self.process.send_signal(signal.SIGUSR1)
        wait_until(lambda: len(self._lines("published ")) > before, "the newer release")
        return self._lines("published ")[-1].split()[1]

    def release_archives(self):
        """Lets the archives held by --hold-archives go at their rate."""
        before = len(self._lines("released"))
        self.process.send_signal(signal.SIGUSR2)
        wait_until(lambda: len(self._lines("released")) > before, "the archives released")

    def stop(self):
        if self.process is not None:
            stop_process(self.process)
            self.process = None
        with open(self.log_path, "a") as log:  # a later start appends after this mark
            log.write("-- stopped\n")


class Launcher:
    """One run of the launcher in its window, driven through a session."""

    def __init__(self, world, binary=None, arguments=("--automation",)):
        """`binary` and `arguments` start another program the same way (a benchmark's floor)."""
        self.world = world
        self.driver_port = free_port()
        log = open(os.path.join(world.folder, "driver.out"), "a")
        self.driver = subprocess.Popen([DRIVER, f"--port={self.driver_port}"], stdout=log, stderr=subprocess.STDOUT,
                                       env=world.env)
        log.close()
        wait_until(self._driver_ready, "WebKitWebDriver")
        self.requested_at = time.time()  # wall clock, as the page's Date.now()
        self.session = Session(f"http://127.0.0.1:{self.driver_port}", binary or world.launcher, list(arguments))

    def _driver_ready(self):
        if self.driver.poll() is not None:
            raise AssertionError("WebKitWebDriver ended at start")
        try:
            with socket.create_connection(("127.0.0.1", self.driver_port), timeout=0.2):
                return True
        except OSError:
            return False

    def launcher_pids(self):
        """The launcher processes the driver started (its children)."""
        path = f"/proc/{self.driver.pid}/task/{self.driver.pid}/children"
        try:
            with open(path) as text:
                return [int(pid) for pid in text.read().split()]
        except OSError:
            return []

    def main_pid(self):
        pids = self.launcher_pids()
        assert pids, "the launcher is not running"
        return pids[0]

    def window(self):
        """The launcher's window as the window manager keeps it: {"hidden", "active"}."""
        found = _x_output(["xdotool", "search", "--pid", str(self.main_pid()), "--name", "."])
        ids = [int(line) for line in found.split()]
        assert ids, "the launcher has no window"
        states = " ".join(_x_output(["xprop", "-id", str(wid), "_NET_WM_STATE", "WM_STATE"]) for wid in ids)
        active = _x_output(["xdotool", "getactivewindow"]).strip()
        return {"hidden": "_NET_WM_STATE_HIDDEN" in states or "Iconic" in states,
                "active": active.isdigit() and int(active) in ids}

    def quit(self):
        """Ends the launcher the ordinary way (SIGTERM runs its exit steps), then the driver."""
        pids = self.launcher_pids()
        for pid in pids:
            os.kill(pid, signal.SIGTERM)

        def ended():
            return all(not os.path.exists(f"/proc/{pid}") or _is_zombie(pid) for pid in pids)
        wait_until(ended, "the launcher to exit")
        self.session.close()
        stop_process(self.driver)


def programs_under(folder):
    """{pid: program path} of the processes whose program lies under `folder` (a program
    deleted or moved since it started still shows its path as the kernel keeps it)."""
    found = {}
    prefix = folder.rstrip("/") + "/"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue
        if exe.startswith(prefix):
            found[int(entry)] = exe
    return found


def _x_output(command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=STATE_WAIT_S)
    return done.stdout if done.returncode == 0 else ""


def _display_picture(path, env):
    """A picture of the whole X display (xwd and ImageMagick), when both are there."""
    if shutil.which("xwd") is None or shutil.which("convert") is None:
        return
    dump = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, env=env, timeout=STATE_WAIT_S)
    if dump.returncode == 0:
        subprocess.run(["convert", "xwd:-", path], input=dump.stdout, env=env, timeout=STATE_WAIT_S)


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as text:
            return text.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class World:
    """A fresh HOME and the service; launchers started one after another."""

    def __init__(self, args, name):
        self.launcher = args.launcher
        self.language = args.language
        self.folder = os.path.join(args.work, name)
        shutil.rmtree(self.folder, ignore_errors=True)
        home = os.path.join(self.folder, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "LC_", "KORVENDIL"))}
        env.update(HOME=home, LANG=LOCALES[args.language], LANGUAGE=args.language,
                   XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
                   XDG_CACHE_HOME=f"{home}/.cache", XDG_STATE_HOME=f"{home}/.local/state",
                   XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", f"{home}/.run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env = env
        self.home = home
        self.service = Service(args.service, args.port, args.service_dir, self.folder)
        self.window_manager = None
        self.screenshot_path = os.path.join(args.screenshots, f"{name}.png")
        os.makedirs(args.screenshots, exist_ok=True)
        self.current = None

    def start_window_manager(self):
        """A window manager on the display, for journeys that watch the window being
        minimised, restored and focused (a bare X server does none of it)."""
        if self.window_manager is None:
            log = open(os.path.join(self.folder, "openbox.out"), "a")
            self.window_manager = subprocess.Popen(["openbox"], stdout=log, stderr=subprocess.STDOUT, env=self.env)
            log.close()
            wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in _x_output(["xprop", "-root"]),
                       "the window manager")

    def config_file(self, name):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "korvendil", name)

    def game_folder(self, game_id):
        """The installed game's folder under this HOME (the one holding bin/GAME_ID)."""
        for root, dirs, files in os.walk(self.home):
            if os.path.basename(root) == "bin" and game_id in files and "behaviour.txt" in files:
                return os.path.dirname(root)
        raise AssertionError(f"no installed folder of {game_id} under {self.home}")

    def end_game(self, game_id):
        """Ends a game held by --hold-games: the file its program waits for, beside it."""
        programs = [exe for exe in programs_under(self.folder).values() if exe.endswith(f"/bin/{game_id}")]
        assert programs, f"{game_id} is not running"
        for program in programs:
            with open(os.path.join(os.path.dirname(program), "end-game"), "w"):
                pass

    def start_launcher(self):
        self.current = Launcher(self)
        return self.current.session

    def quit_launcher(self):
        if self.current is not None:
            self.current.quit()
            self.current = None

    def last_screen(self):
        if self.current is not None:
            self.current.session.screenshot(self.screenshot_path)
            return self.screenshot_path
        return None

    def launcher_logs(self):
        """The launcher's own log files under this HOME, oldest first."""
        folder = os.path.join(self.env["XDG_STATE_HOME"], "korvendil", "logs")
        if not os.path.isdir(folder):
            return []
        names = sorted(os.listdir(folder), key=lambda n: os.path.getmtime(os.path.join(folder, n)))
        return [os.path.join(folder, n) for n in names if n.endswith(".log")]

    def keep_evidence(self, folder):
        """Copies what tells why a journey failed into `folder`, kept until it fails again:
        the last screen (the window's, else the whole display's), the launcher's logs and
        the driver's and the service's output. Returns the files kept."""
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        kept = []
        screen = os.path.join(folder, "screen.png")
        try:
            if self.last_screen():
                shutil.copyfile(self.screenshot_path, screen)
        except Exception as error:
            print(f"no screenshot of the window: {error}")
        if not os.path.exists(screen):  # the window is gone: the display shows what is left
            _display_picture(screen, self.env)
        if os.path.exists(screen):
            kept.append(screen)
        for path in self.launcher_logs() + [os.path.join(self.folder, n) for n in ("driver.out", "service.out")]:
            if os.path.exists(path):
                kept.append(shutil.copy(path, folder))
        return kept

    def end(self):
        try:
            if self.current is not None:
                try:
                    self.current.quit()
                finally:
                    stop_process(self.current.driver)
        finally:
            self.service.stop()  # also when the launcher would not end
            if self.window_manager is not None:
                stop_process(self.window_manager)
