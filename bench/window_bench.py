"""The window benchmark: the launcher in its window, with catalogues of 200,
5,000 and 20,000 games served by the test service (its demo catalogue grown
with --games), against the floor, a bare WebKitGTK program
(window_bench_floor) showing the same built page from the same scheme, in the
same run:
  - start-up: from the start of the program to the catalogue painted from the
    cache (a second start: the first filled the cache), with the hero and the
    visible posters loaded, two animation frames later;
  - memory: the total PSS of the program and every process it started (the
    WebKit web and network processes), 1.5 s after that paint;
and, for the launcher only, on its games screen:
  - a search keystroke to its results painted: from the key's event time
    (keys typed by WebDriver, as a keyboard does) to the frame after the one
    that holds the results (an animation frame, then a task), with the time
    until the results were rendered in the DOM beside it;
  - wheel scrolling over the games grid (the X server's wheel buttons, sent
    by xdotool): the times between animation frames while the page scrolls;
  - the processor time its processes use on the idle games screen, and what
    the keystrokes and the scrolling use beyond that, which a busy machine
    hardly changes;
  - the total PSS again after the search and the scrolling.
Both programs are started the same way, by WebKitWebDriver, in a window
managed by openbox (without one GTK gives the page an animation frame only
now and then), and timed by the same in-page check. Each runs KV_BENCH_RUNS
times (5 by default) at each size, alternately; medians, and percentiles over
every sample of every run, are reported with the machine's load, the memory
also by process. KV_BENCH_GAMES picks the sizes (a comma list). With
--earlier PROGRAM another build of the launcher is measured alternately with
this one, for a before-and-after comparison on a busy machine. The rendering
path is WebKit's own choice (on a machine without a GPU, GL through Mesa's
llvmpipe); WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 in the environment picks
WebKit's CPU painting instead.

Run by the `window_bench` target of the end-to-end build, under Xvfb. It
prints figures, ratios and whether the targets are met; it is no test and
fails only when a run breaks.
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from harness import Launcher, Service, stop_process, wait_until  # noqa: E402

SIZES = [200, 5000, 20000]
SETTLE_S = 1.5
IDLE_S = 3.0
# Against the floor, with the smallest catalogue.
TARGETS = {"start": 1.3, "memory": 1.15, "own_mib": 30.0}
# At 5,000 games (the home screen at 20,000).
SCALE_TARGETS = {"key_p50": 16.0, "key_p95": 33.0, "frame_p95": 20.0, "pss_ratio": 1.25, "home_ms": 1000.0}
# Typed into the search box, then taken back one key at a time.
TYPED = "lanterne"
BACKSPACE = "\ue003"
WHEEL_TURNS = 40
WHEEL_GAP_MS = 40
# The programs whose page is searched and scrolled (the floor only starts).
INTERACTIVE = ("launcher", "earlier")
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
GAMES_IN_BOOTSTRAP = """
const done = arguments[arguments.length - 1];
window.__KORVENDIL__.invoke('bootstrap', {}).then((v) => done(((v.catalog || {}).games || []).length), () => done(-1));
"""
# Watches the next key: from its event time to the results rendered (the
# document's input listener runs after the page's own, which renders at once)
# and to the frame after that painted (an animation frame, then a task).
WATCH_KEY = """
const watch = {start: null, rendered: null, painted: null, shown: null};
window.__kvKey = watch;
addEventListener('keydown', (e) => {
  const now = performance.now();
  watch.start = e.timeStamp > 0 && e.timeStamp <= now ? e.timeStamp : now;
}, {capture: true, once: true});
document.addEventListener('input', () => {
  watch.rendered = performance.now() - watch.start;
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      watch.painted = performance.now() - watch.start;
      watch.shown = document.querySelectorAll('.grid .poster').length;
    };
    channel.port2.postMessage(0);
  });
}, {once: true});
"""
KEY_DONE = """
const done = arguments[arguments.length - 1];
const check = () => (window.__kvKey.painted !== null ? done(JSON.stringify(window.__kvKey)) : setTimeout(check, 5));
check();
"""
# Animation frames and scroll events while the wheel turns.
WATCH_FRAMES = """
const record = {frames: [], scrolls: [], on: true, top: scrollY};
window.__kvFrames = record;
addEventListener('scroll', () => record.scrolls.push(performance.now()), {passive: true});
const step = (t) => {
  record.frames.push(t);
  if (record.on) requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""
FRAMES_DONE = """
const done = arguments[arguments.length - 1];
const record = window.__kvFrames;
// Half a second after the last scroll, the frames of the scrolling are all in.
const wait = () => {
  const last = record.scrolls.length ? record.scrolls[record.scrolls.length - 1] : 0;
  if (performance.now() - last < 500) return setTimeout(wait, 50);
  record.on = false;
  done(JSON.stringify({frames: record.frames, scrolls: record.scrolls, moved: scrollY - record.top}));
};
wait();
"""
GRID_SHOWN = "return document.querySelectorAll('.grid a.poster').length > 0 && !location.hash.includes('q=');"


def environment(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "LC_", "KORVENDIL"))}
    env.update(HOME=home, LANG="fr_FR.UTF-8", LANGUAGE="fr", XDG_CONFIG_HOME=f"{home}/.config",
               XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_STATE_HOME=f"{home}/.local/state",
               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", f"{home}/.run"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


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


def memory_kib(pid):
    """The process's PSS and its private memory (USS), KiB."""
    pss = private = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as text:
            for line in text:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    private += int(line.split()[1])
    except OSError:
        pass
    return pss, private


def start(env, folder, binary, arguments):
    """The program started by its own WebKitWebDriver, as the end-to-end journeys start the launcher."""
    return Launcher(types.SimpleNamespace(folder=folder, env=env, launcher=binary), binary, arguments)


# The processes of a program, by the name the kernel gives them.
KINDS = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}


def pss_mib(run):
    """The PSS of the program and every process below it (MiB): the total, and by kind
    (the program itself, its WebKit web and network processes, any other); and their
    private memory, which the other programs of a busy machine do not share out."""
    parts = {"total": 0.0, "program": 0.0, "web": 0.0, "network": 0.0, "other": 0.0, "private": 0.0}
    for root in run.launcher_pids():
        for pid in process_tree(root):
            try:
                with open(f"/proc/{pid}/comm") as text:
                    name = text.read().strip()
            except OSError:
                continue
            kind = "program" if pid == root else KINDS.get(name, "other")
            pss, private = memory_kib(pid)
            parts[kind] += pss / 1024.0
            parts["total"] += pss / 1024.0
            parts["private"] += private / 1024.0
    return parts


TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")


def cpu_ms(run):
    """The processor time the program and every process below it have used so far (ms):
    unlike the wall-clock figures, it hardly grows with the machine's load."""
    total = 0
    for root in run.launcher_pids():
        for pid in process_tree(root):
            try:
                with open(f"/proc/{pid}/stat") as text:
                    fields = text.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])  # utime, stime
            except (OSError, IndexError, ValueError):
                continue
    return total * TICK_MS


def percentile(samples, share):
    """The nearest-rank percentile (`share` of 1) of the samples."""
    ordered = sorted(samples)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def load():
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


def type_and_time(page):
    """Types TYPED into the search box on the games screen, then takes it back
    key by key; returns each key's {rendered, painted, shown}."""
    page.run("location.hash = '#/games';")
    page.wait_for(GRID_SHOWN, what="the games grid", seconds=30)
    page.click(".search__input")
    samples = []
    for key in list(TYPED) + [BACKSPACE] * len(TYPED):
        page.run(WATCH_KEY)
        page.press(key)
        samples.append(json.loads(page.run_async(KEY_DONE)))
    return samples


def wheel(page, turns):
    """Turns the mouse wheel over the middle of the grid, one notch at a time: the X
    server's wheel buttons, as a mouse sends them (WebKitWebDriver's wheel input follows
    each turn with its reverse, so it scrolls nothing)."""
    x, y = page.run("const box = document.querySelector('.grid').getBoundingClientRect();"
                    "const top = Math.max(box.top, 0);"
                    "return [screenX + box.left + box.width / 2, screenY + (top + Math.min(box.bottom, innerHeight)) / 2];")
    subprocess.run(["xdotool", "mousemove", str(round(x)), str(round(y)), "click", "--repeat", str(turns),
                    "--delay", str(WHEEL_GAP_MS), "5"], check=True, timeout=120)


def scroll_and_time(page):
    """Wheel scrolling over the games grid: the frame times while the page scrolls (ms)."""
    page.run("location.hash = '#/games'; scrollTo(0, 0);")
    page.wait_for(GRID_SHOWN, what="the games grid", seconds=30)
    page.painted()
    page.run(WATCH_FRAMES)
    wheel(page, WHEEL_TURNS)
    record = json.loads(page.run_async(FRAMES_DONE, timeout=120))
    if not record["scrolls"] or record["moved"] <= 0:
        raise AssertionError("the wheel did not scroll the games grid")
    first, last = record["scrolls"][0], record["scrolls"][-1]
    frames = [t for t in record["frames"] if first <= t <= last + 50]
    return [b - a for a, b in zip(frames, frames[1:])], record["moved"]


def start_window_manager(folder):
    """openbox on the display: without a window manager, GTK's frame clock gives the page
    an animation frame only now and then, not at the display's rate."""
    log = open(os.path.join(folder, "openbox.out"), "a")
    manager = subprocess.Popen(["openbox"], stdout=log, stderr=subprocess.STDOUT)
    log.close()

    def managing():
        root = subprocess.run(["xprop", "-root"], capture_output=True, text=True, timeout=10)
        return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in root.stdout
    wait_until(managing, "the window manager", 15)
    return manager


def measure(env, folder, binary, arguments, interact):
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
        sample = {"start": start_ms, "pss": pss_mib(run)}
        if interact:
            page = run.session
            page.run("location.hash = '#/games';")
            page.wait_for(GRID_SHOWN, what="the games grid", seconds=30)
            time.sleep(SETTLE_S)
            # What the processes use while nothing happens: counted out of the figures below.
            used, at = cpu_ms(run), time.monotonic()
            time.sleep(IDLE_S)
            idle = (cpu_ms(run) - used) / (time.monotonic() - at)
            sample["idle_cpu"] = idle
            used, at = cpu_ms(run), time.monotonic()
            sample["keys"] = type_and_time(page)
            sample["key_cpu"] = (cpu_ms(run) - used - idle * (time.monotonic() - at)) / len(sample["keys"])
            used, at = cpu_ms(run), time.monotonic()
            sample["frames"], sample["moved"] = scroll_and_time(page)
            sample["notch_cpu"] = (cpu_ms(run) - used - idle * (time.monotonic() - at)) / WHEEL_TURNS
            time.sleep(SETTLE_S)
            sample["pss_after"] = pss_mib(run)
        return sample
    finally:
        run.quit()


def fill_cache(env, folder, launcher, games):
    """A first start: the catalogue of `games` games fetched and cached, its pictures too;
    returns the launcher's replies the floor will give."""
    run = start(env, folder, launcher, ["--automation"])
    try:
        page = run.session
        page.wait_for("return document.querySelector('.hero') !== null;", what="the catalogue", seconds=60)
        wait_until(lambda: page.run_async(GAMES_IN_BOOTSTRAP) == games, f"the catalogue of {games} games", 60)
        images = os.path.join(env["XDG_CACHE_HOME"], "korvendil", "images")
        wait_until(lambda: os.path.isdir(images) and len(os.listdir(images)) >= 4, "the pictures cached", 30)
        replies = {}
        for command in RECORDED:
            reply = page.run_async(INVOKE, command, timeout=120)
            if reply["ok"]:
                replies[command] = reply["value"]
        return replies
    finally:
        run.quit()


def bench_size(args, games, runs):
    """Every run at one catalogue size: {program: [sample, ...]} and the load before and after."""
    work = os.path.join(args.work, f"games-{games}")
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = environment(home)
    service = Service(args.service, args.port, args.service_dir, work)
    service.start("--games", str(games))
    loads = [load()]
    try:
        replies_path = os.path.join(work, "replies")
        os.makedirs(replies_path)
        for command, value in fill_cache(env, work, args.launcher, games).items():
            with open(os.path.join(replies_path, f"{command}.json"), "w") as out:
                json.dump(value, out)
        images = os.path.join(env["XDG_CACHE_HOME"], "korvendil", "images")
        programs = {"launcher": (args.launcher, ["--automation"])}
        if args.earlier:
            programs["earlier"] = (args.earlier, ["--automation"])
        programs["floor"] = (args.floor, ["--automation", "--page", args.page, "--assets", images, "--replies", replies_path])
        # One unmeasured start each: cold caches (the grid's pictures fetched and cached).
        for name, (binary, arguments) in programs.items():
            measure(env, work, binary, arguments, interact=name in INTERACTIVE)
        samples = {name: [] for name in programs}
        for _ in range(runs):
            for name, (binary, arguments) in programs.items():
                samples[name].append(measure(env, work, binary, arguments, interact=name in INTERACTIVE))
    finally:
        service.stop()
    loads.append(load())
    with open(os.path.join(work, "samples.json"), "w") as out:  # every run's figures, for a closer look
        json.dump(samples, out)
    return samples, loads


def report(games, runs, samples, loads):
    """Prints one size's figures, a column per program; returns them by program."""
    names = list(samples)
    figures = {}
    for name in names:
        runs_of = samples[name]
        figure = {"start": statistics.median(sample["start"] for sample in runs_of)}
        for kind in runs_of[0]["pss"]:
            figure[f"pss_{kind}"] = statistics.median(sample["pss"][kind] for sample in runs_of)
        if name in INTERACTIVE:
            keys = [key for sample in runs_of for key in sample["keys"]]
            typed = [key for sample in runs_of for key in sample["keys"][:len(TYPED)]]
            taken = [key for sample in runs_of for key in sample["keys"][len(TYPED):]]
            frames = [frame for sample in runs_of for frame in sample["frames"]]
            figure.update({
                "pss_after": statistics.median(sample["pss_after"]["total"] for sample in runs_of),
                "key_p50": percentile([k["painted"] for k in keys], 0.5),
                "key_p95": percentile([k["painted"] for k in keys], 0.95),
                "render_p50": percentile([k["rendered"] for k in keys], 0.5),
                "render_p95": percentile([k["rendered"] for k in keys], 0.95),
                "typed_p95": percentile([k["rendered"] for k in typed], 0.95),
                "taken_p95": percentile([k["rendered"] for k in taken], 0.95),
                "frame_p50": percentile(frames, 0.5),
                "frame_p95": percentile(frames, 0.95),
                "keys": len(keys), "frames": len(frames),
                "moved": statistics.median(sample["moved"] for sample in runs_of),
                "idle_cpu": statistics.median(sample["idle_cpu"] for sample in runs_of),
                "key_cpu": statistics.median(sample["key_cpu"] for sample in runs_of),
                "notch_cpu": statistics.median(sample["notch_cpu"] for sample in runs_of),
            })
        figures[name] = figure
    floor = figures["floor"]
    print(f"\n{games} games, median of {runs} runs (load {loads[0]} before, {loads[1]} after)")
    print(f"{'':72}" + "".join(f" {name:>10}" for name in names) + f" {'ratio':>8}")

    def row(label, key, ratio=False):
        cells = "".join(f" {figures[name][key]:10.1f}" if key in figures[name] else f" {'':10}" for name in names)
        tail = f" {figures['launcher'][key] / floor[key]:8.3f}" if ratio else ""
        print(f"{label:72}{cells}{tail}")
    row("start to catalogue painted from the cache (ms)", "start", ratio=True)
    row("total PSS with the catalogue shown (MiB)", "pss_total", ratio=True)
    row("  the program's own process", "pss_program")
    row("  its WebKit web process", "pss_web")
    row("  its WebKit network process", "pss_network")
    row("  private memory of them all (USS)", "pss_private")
    print(f"{'the launcher own cost (MiB)':72} {figures['launcher']['pss_total'] - floor['pss_total']:10.1f}")
    row("total PSS after the search and the scrolling (MiB)", "pss_after")
    row("processor time of its processes on the idle games screen (ms a second)", "idle_cpu")
    keys, frames = figures["launcher"]["keys"], figures["launcher"]["frames"]
    row(f"search keystroke to results painted, p50 (ms, {keys} keys)", "key_p50")
    row("search keystroke to results painted, p95 (ms)", "key_p95")
    row("  until the results were rendered, p50 (ms)", "render_p50")
    row("  until the results were rendered, p95 (ms)", "render_p95")
    row("  rendered, p95 of the keys typed (ms)", "typed_p95")
    row("  rendered, p95 of the keys taken back (ms)", "taken_p95")
    row("  processor time of its processes a keystroke, beyond idle (ms)", "key_cpu")
    row(f"wheel scrolling the games grid, frame p50 (ms, {frames} frames)", "frame_p50")
    row("wheel scrolling the games grid, frame p95 (ms)", "frame_p95")
    row("  processor time of its processes a wheel notch, beyond idle (ms)", "notch_cpu")
    print(f"{'':4}(the grid moved {figures['launcher']['moved']:.0f} px a run, {WHEEL_TURNS} wheel notches"
          f" {WHEEL_GAP_MS} ms apart)")
    return figures


def main(argv):
    parser = argparse.ArgumentParser()
    for name in ("launcher", "floor", "service", "service-dir", "page", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--earlier", help="another build of the launcher, measured alternately with this one")
    args = parser.parse_args(argv)
    if not os.environ.get("DISPLAY"):
        print("window_bench needs a display: run it under xvfb-run -a dbus-run-session", file=sys.stderr)
        return 2
    runs = max(1, int(os.environ.get("KV_BENCH_RUNS", "5")))
    sizes = [int(n) for n in os.environ.get("KV_BENCH_GAMES", ",".join(map(str, SIZES))).split(",") if n.strip()]

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    manager = start_window_manager(args.work)
    figures = {}
    try:
        for games in sizes:
            samples, loads = bench_size(args, games, runs)
            figures[games] = report(games, runs, samples, loads)
    finally:
        stop_process(manager)

    smallest = figures[min(sizes)]
    launcher, floor = smallest["launcher"], smallest["floor"]
    start_ratio = launcher["start"] / floor["start"]
    memory_ratio = launcher["pss_total"] / floor["pss_total"]
    own = launcher["pss_total"] - floor["pss_total"]
    met = start_ratio <= TARGETS["start"] and memory_ratio <= TARGETS["memory"] and own < TARGETS["own_mib"]
    print(f"\ntargets at {min(sizes)} games (start within {TARGETS['start']}, memory within {TARGETS['memory']} of the"
          f" floor, own cost under {TARGETS['own_mib']:.0f} MiB): {'met' if met else 'NOT met'}")

    def verdict(value, target):
        return "met" if value <= target else "NOT met"
    if 5000 in figures:
        at = figures[5000]["launcher"]
        checks = [f"keystroke p50 {at['key_p50']:.1f} <= {SCALE_TARGETS['key_p50']:.0f} ms"
                  f" {verdict(at['key_p50'], SCALE_TARGETS['key_p50'])}",
                  f"p95 {at['key_p95']:.1f} <= {SCALE_TARGETS['key_p95']:.0f} ms"
                  f" {verdict(at['key_p95'], SCALE_TARGETS['key_p95'])}",
                  f"scroll frame p95 {at['frame_p95']:.1f} <= {SCALE_TARGETS['frame_p95']:.0f} ms"
                  f" {verdict(at['frame_p95'], SCALE_TARGETS['frame_p95'])}"]
        if 200 in figures:
            ratio = at["pss_total"] / figures[200]["launcher"]["pss_total"]
            checks.append(f"PSS {ratio:.3f} of the 200-game PSS <= {SCALE_TARGETS['pss_ratio']}"
                          f" {verdict(ratio, SCALE_TARGETS['pss_ratio'])}")
        print("targets at 5000 games: " + "; ".join(checks))
    if 20000 in figures:
        home = figures[20000]["launcher"]["start"]
        print(f"target at 20000 games: home shown {home:.0f} <= {SCALE_TARGETS['home_ms']:.0f} ms"
              f" {verdict(home, SCALE_TARGETS['home_ms'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
