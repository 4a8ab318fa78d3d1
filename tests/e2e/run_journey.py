"""Runs one journey of the launcher in its real window, in one language.

    run_journey.py JOURNEY --language fr|en --launcher PATH --service PATH
                   --port N --service-dir DIR --work DIR --screenshots DIR

Without a display it runs itself again under `xvfb-run -a dbus-run-session`;
when no display can be made it exits 77 (skipped). The last screen of the
journey, passed or failed, is saved as screenshots/JOURNEY-LANGUAGE.png. A
journey that fails also keeps, in screenshots/failed/JOURNEY-LANGUAGE/, its
last screen, the launcher's log and the driver's and the service's output,
until it fails again; the end of the launcher's log is printed as well.
"""
import argparse
import os
import shutil
import subprocess
import sys
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Skipped, World  # noqa: E402
from journeys import JOURNEYS  # noqa: E402

SKIP = 77


def parse(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("journey", choices=sorted(JOURNEYS))
    parser.add_argument("--language", choices=["fr", "en"], required=True)
    for name in ("launcher", "service", "service-dir", "work", "screenshots"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    return parser.parse_args(argv)


def under_display(argv):
    """Runs this script again on a new X display and session bus."""
    xvfb = shutil.which("xvfb-run")
    if xvfb is None or shutil.which("dbus-run-session") is None:
        print("SKIP: xvfb-run or dbus-run-session is missing")
        return SKIP
    if subprocess.run([xvfb, "-a", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        print("SKIP: no X display can be made here")
        return SKIP
    command = [xvfb, "-a", "-s", "-screen 0 1280x800x24", "dbus-run-session", "--",
               sys.executable, os.path.abspath(__file__), *argv, "--inside"]
    return subprocess.run(command).returncode


def main(argv):
    args = parse(argv)
    if not args.inside and not os.environ.get("DISPLAY"):
        return under_display(argv)
    name = f"{args.journey}-{args.language}"
    world = World(args, name)
    try:
        JOURNEYS[args.journey](world)
        status = 0
    except Skipped as why:
        print(f"SKIP: {why}")
        status = SKIP
    except Exception:  # the journey's failure, whatever raised it, fails the test
        traceback.print_exc()
        status = 1
    failed = status not in (0, SKIP)
    if failed:
        try:
            kept = world.keep_evidence(os.path.join(args.screenshots, "failed", name))
            print("kept: " + ", ".join(kept))
        except Exception:
            traceback.print_exc()
    else:
        try:
            shot = world.last_screen()
            if shot:
                print(f"last screen: {shot}")
        except Exception as error:
            print(f"no screenshot: {error}")
    try:
        world.end()
    except Exception:
        traceback.print_exc()
        status = 1
    outcome = {0: "PASS", SKIP: "SKIP"}.get(status, "FAIL")
    print(f"{outcome} {name}")
    if failed:
        for path in world.launcher_logs()[-1:] + [os.path.join(world.folder, n) for n in ("driver.out", "service.out")]:
            if os.path.exists(path):
                print(f"--- {os.path.basename(path)} (end)")
                with open(path, errors="replace") as text:
                    print("".join(text.readlines()[-60:]))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
