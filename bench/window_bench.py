"""The window benchmark: the launcher in its window against the floor, a bare
WebKitGTK program (window_bench_floor) showing the same built page from the
same scheme, in the same run:
  - start-up: from the start of the program to the catalogue painted from the
    cache (a second start: the first filled the cache), with the hero and the
    visible posters loaded, two animation frames later;
  - memory: the total PSS of the program and every process it started (the
    WebKit web and network processes), 1.5 s after that paint;
with the demo catalogue grown to 200 games. Both programs are started the same
way, by WebKitWebDriver, and timed by the same in-page check. Each runs
KV_BENCH_RUNS times (5 by default), alternately; medians are compared.

Run by the `window_bench` target of the end-to-end build, under Xvfb. It
prints figures and ratios; it is no test and fails only when a run breaks.
"""
import argparse
import json
import os
import shutil
import ssl
import statistics
import sys
import time
import types
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from harness import Launcher, Service, wait_until  # noqa: E402

GAMES = 200
SETTLE_S = 1.5
TARGETS = {"start": 1.3, "memory": 1.15, "own_mib": 30.0}
# The page's replies the floor gives back as the launcher gave them.
RECORDED = ["bootstrap", "get_settings", "get_news", "get_presence", "get_community", "get_storage_info"]

# The catalogue painted: the hero, its picture and the visible posters loaded.
PAINTED = """
const loaded = (img) => img.complete && img.naturalWidth > 0;
const hero = document.querySelector('.hero');
if (!hero) return false;
const posters = [...document.querySelectorAll('.poster img')].filter((img) => {
  const box = img.getBoundingClientRect();
  return box.bottom > 0 && box.top < innerHeight && box.right > 0 && box.left < innerWidth;
});
return posters.length > 0 && posters.every(loaded) && [...hero.querySelectorAll('img')].every(loaded);
"""
# What the page shows, when it is not painted in time.
SEEN = """
return JSON.stringify({
  posters: [...document.querySelectorAll('.poster img')].slice(0, 2).map((i) => [i.complete, i.naturalWidth,
    i.getBoundingClientRect().top, innerHeight]),
  hero: [...document.querySelectorAll('.hero img')].map((i) => [i.complete, i.naturalWidth, i.src])});
"""
# Two animation frames later, when that state is on screen: the wall-clock time (ms).
ON_SCREEN = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(Date.now())));
"""
INVOKE = """
const done = arguments[arguments.length - 1];
window.__KORVENDIL__.invoke(arguments[0], {}).then((v) => done({ok: true, value: v}), (e) => done({ok: false, error: e}));
"""


def environment(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "LC_", "KORVENDIL"))}
    env.update(HOME=home, LANG="fr_FR.UTF-8", LANGUAGE="fr", XDG_CONFIG_HOME=f"{home}/.config",
               XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_STATE_HOME=f"{home}/.local/state",
               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", f"{home}/.run"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def grown_catalog(origin, authority, games):
    """The demo catalogue with copies of its games up to `games`: same pictures, no release."""
    context = ssl.create_default_context(cafile=authority)
    with urllib.request.urlopen(f"{origin}/api/v1/catalog", context=context, timeout=10) as reply:
        document = json.loads(reply.read())
    listed = document["games"]
    originals = list(listed)
    for n in range(len(originals), games):
        copy = json.loads(json.dumps(originals[n % len(originals)]))
        copy["id"] = f"jeu-demo-{n + 1:03d}"
        copy["title"] = {"fr": f"Jeu de démonstration {n + 1}", "en": f"Demo game {n + 1}"}
        copy["position"] = n + 1
        copy["releases"] = []
        listed.append(copy)
    return document


def process_tree(root):
    """`root` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as text:
                parent = int(text.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree = [root]
    for pid in tree:
        tree.extend(children.get(pid, []))
    return tree


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as text:
            for line in text:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def start(env, folder, binary, arguments):
    """The program started by its own WebKitWebDriver, as the end-to-end journeys start the launcher."""
    return Launcher(types.SimpleNamespace(folder=folder, env=env, launcher=binary), binary, arguments)


def pss_mib(run):
    """The total PSS of the program and every process below it."""
    return sum(pss_kib(pid) for root in run.launcher_pids() for pid in process_tree(root)) / 1024.0


def measure(env, folder, binary, arguments):
    run = start(env, folder, binary, arguments)
    try:
        deadline = time.monotonic() + 60
        while not run.session.run(PAINTED):  # one round trip at a time: a few ms apart
            if time.monotonic() > deadline:
                raise AssertionError(f"{os.path.basename(binary)}: the catalogue not painted in 60 s;"
                                     f" the page shows {run.session.run(SEEN)}")
        painted_ms = run.session.run_async(ON_SCREEN)
        start_ms = painted_ms - run.requested_at * 1000.0
        time.sleep(SETTLE_S)  # memory once the page has settled, as a user leaves it
        return start_ms, pss_mib(run)
    finally:
        run.quit()


def fill_cache(env, folder, launcher):
    """A first start: the catalogue of 200 games fetched and cached, its pictures too;
    returns the launcher's replies the floor will give."""
    run = start(env, folder, launcher, ["--automation"])
    try:
        page = run.session
        page.wait_for("return document.querySelector('.hero') !== null;", what="the catalogue", seconds=60)

        def whole():
            reply = page.run_async(INVOKE, "bootstrap")
            return reply["ok"] and len((reply["value"].get("catalog") or {}).get("games", [])) == GAMES
        wait_until(whole, 60, f"the catalogue of {GAMES} games")
        images = os.path.join(env["XDG_CACHE_HOME"], "korvendil", "images")
        wait_until(lambda: os.path.isdir(images) and len(os.listdir(images)) >= 4, 30, "the pictures cached")
        replies = {}
        for command in RECORDED:
            reply = page.run_async(INVOKE, command)
            if reply["ok"]:
                replies[command] = reply["value"]
        return replies
    finally:
        run.quit()


def main(argv):
    parser = argparse.ArgumentParser()
    for name in ("launcher", "floor", "service", "service-dir", "page", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args(argv)
    if not os.environ.get("DISPLAY"):
        print("window_bench needs a display: run it under xvfb-run -a dbus-run-session", file=sys.stderr)
        return 2
    runs = max(1, int(os.environ.get("KV_BENCH_RUNS", "5")))

    shutil.rmtree(args.work, ignore_errors=True)
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    env = environment(home)
    service = Service(args.service, args.port, args.service_dir, args.work)
    service.start()
    try:
        catalog = os.path.join(args.work, f"catalog-{GAMES}.json")
        with open(catalog, "w") as out:
            json.dump(grown_catalog(f"https://127.0.0.1:{args.port}", os.path.join(args.service_dir, "ca.pem"), GAMES), out)
        service.stop()
        service.start("--catalog", catalog)

        replies_path = os.path.join(args.work, "replies")
        os.makedirs(replies_path)
        for command, value in fill_cache(env, args.work, args.launcher).items():
            with open(os.path.join(replies_path, f"{command}.json"), "w") as out:
                json.dump(value, out)
        images = os.path.join(env["XDG_CACHE_HOME"], "korvendil", "images")
        programs = {
            "launcher": (args.launcher, ["--automation"]),
            "floor": (args.floor, ["--automation", "--page", args.page, "--assets", images, "--replies", replies_path]),
        }
        for name, (binary, arguments) in programs.items():  # one unmeasured start each: cold caches
            measure(env, args.work, binary, arguments)
        samples = {name: [] for name in programs}
        for _ in range(runs):
            for name, (binary, arguments) in programs.items():
                samples[name].append(measure(env, args.work, binary, arguments))
    finally:
        service.stop()

    def median(name, index):
        return statistics.median(sample[index] for sample in samples[name])
    start = {name: median(name, 0) for name in programs}
    memory = {name: median(name, 1) for name in programs}
    start_ratio = start["launcher"] / start["floor"]
    memory_ratio = memory["launcher"] / memory["floor"]
    own = memory["launcher"] - memory["floor"]
    print(f"median of {runs} runs, {GAMES} games in the catalogue {'':10} {'launcher':>10} {'floor':>10} {'ratio':>8}")
    print(f"{'start to catalogue painted from the cache (ms)':56} {start['launcher']:10.1f} {start['floor']:10.1f}"
          f" {start_ratio:8.3f}")
    print(f"{'total PSS with the catalogue shown (MiB)':56} {memory['launcher']:10.1f} {memory['floor']:10.1f}"
          f" {memory_ratio:8.3f}")
    print(f"{'the launcher own cost (MiB)':56} {own:10.1f}")
    met = start_ratio <= TARGETS["start"] and memory_ratio <= TARGETS["memory"] and own < TARGETS["own_mib"]
    print(f"targets (start within {TARGETS['start']}, memory within {TARGETS['memory']} of the floor, own cost under"
          f" {TARGETS['own_mib']:.0f} MiB): {'met' if met else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
