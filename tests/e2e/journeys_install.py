"""Journeys of a game's life in the launcher: install with pause and resume,
play, update while the game runs, verify and repair, uninstall, a download
that survives closing the launcher, and the first start and the install done
with the keyboard alone or with a controller alone.

The demo service holds its archives (--hold-archives) where a journey must
catch a download under way, and lets them go once the journey has done what it
does to the download; it holds its games (--hold-games) where a journey must
catch a game under way, and the journey ends the game once it has seen it run.
Journeys wait on what the page shows, never on time.
"""
import json
import os

from harness import programs_under
from page_checks import GONE, SHOWN, TEXT_IN, TEXTS, expect_catalogue, expect_no_fatal
from webdriver import KEYS

GAME = "lanterne-des-marees"  # the featured demo game, in the home screen's hero
# About 340 kB of archive at 100 kB/s once the service lets it go.
SLOW_RATE = "100000"
HELD_DOWNLOADS = ("--rate", SLOW_RATE, "--hold-archives")
HELD_GAMES = ("--hold-games", "--run-ms", "0")

GAME_TEXTS = {
    "fr": {"installed": "Version {} installée", "running": "Le jeu est en cours d'exécution.",
           "broken": "Des fichiers de {} sont manquants ou modifiés.", "intact": "Les fichiers de {} sont intacts.",
           "verify": "Vérifier les fichiers", "uninstall": "Désinstaller",
           "uninstalled": "{} a été désinstallé.", "last_played": "Dernière partie"},
    "en": {"installed": "Version {} installed", "running": "The game is running.",
           "broken": "Some files of {} are missing or modified.", "intact": "The files of {} are intact.",
           "verify": "Verify files", "uninstall": "Uninstall",
           "uninstalled": "{} was uninstalled.", "last_played": "Last played"},
}

# The game screen's main control: its action ("install", "play", "repair" ...) or, while a
# task runs, "progress:" and the game's state; with the progress (0 to 1) it shows.
MAIN_CONTROL = """
const b = document.querySelector('.game-head__actions .game-action > button');
if (!b) return null;
const p = parseFloat(b.style.getPropertyValue('--p'));
return {control: b.dataset.action || 'progress:' + b.dataset.state, progress: isNaN(p) ? null : p};
"""
LAST_TOAST = ("const all = document.querySelectorAll('.toasts .toast__message');"
              "return all.length ? all[all.length - 1].innerText : '';")
INSTALLED_LINE = "const e = document.querySelector('.game-head__installed'); return e ? e.innerText : '';"
FOCUSED_MATCHES = ("const e = document.activeElement;"
                   "return !!e && e !== document.body && e.matches(arguments[0]);")


def wait_control(page, wanted, what, progress_above=None):
    """Waits until the game screen's main control is `wanted` (and, when given, shows more
    progress than `progress_above`); returns the control."""
    check = ("const c = (() => {" + MAIN_CONTROL + "})();"
             "if (!c || c.control !== arguments[0]) return false;"
             "if (arguments[1] !== null && !(c.progress > arguments[1])) return false; return c;")
    return page.wait_for(check, wanted, progress_above, what=what)


def go_to(page, section):
    page.click(f'.topbar a[data-section="{section}"]')
    page.wait_for(f"return location.hash.startsWith('#/{section}') || ('{section}' === 'home' && "
                  "(location.hash === '' || location.hash === '#/'));", what=f"the {section} screen")


def open_featured_game(page, texts):
    page.click(".hero__actions a")
    page.wait_for(TEXT_IN, ".game-head__title", texts["game"], what="the game screen")


def expect_toast(page, text, what):
    page.wait_for("return (() => {" + LAST_TOAST + "})().includes(arguments[0]);", text, what=what)


def install_and_wait(page):
    page.click('.game-head__actions [data-action="install"]')
    wait_control(page, "play", "the game installed")


def open_installed_game(world, *service_options):
    """The featured game installed, on its screen; the service started with these options."""
    world.service.start(*service_options)
    page = world.start_launcher()
    expect_catalogue(page, TEXTS[world.language])
    open_featured_game(page, TEXTS[world.language])
    install_and_wait(page)
    return page


def game_processes(world, game_id):
    """Process ids of the game's program running from under this journey's HOME, wherever
    an update moved its folder."""
    return [pid for pid, exe in programs_under(world.home).items() if f"/bin/{game_id}" in exe]


def game_sessions(world, game_id):
    """The play sessions of the game that the usage statistics keep for sending."""
    try:
        with open(world.config_file("telemetry-queue.json")) as text:
            queue = json.load(text)
    except (OSError, ValueError):
        return []
    return [s for s in queue.get("sessions", []) if s.get("kind") == "game" and s.get("game_id") == game_id]


def install_pause_resume_play(world):
    """Install with a pause and a resume, then play: the game's end brings the window back."""
    texts, words = TEXTS[world.language], GAME_TEXTS[world.language]
    world.start_window_manager()
    world.service.start(*HELD_DOWNLOADS, *HELD_GAMES)
    page = world.start_launcher()
    expect_catalogue(page, texts)

    # The launcher minimises itself while a game runs, so its return shows.
    go_to(page, "settings")
    page.click("#settings-minimize")
    page.wait_for("return document.querySelector('#settings-minimize').getAttribute('aria-checked') === 'true';",
                  what="the minimise-on-launch switch on")

    go_to(page, "home")
    open_featured_game(page, texts)
    page.click('.game-head__actions [data-action="install"]')
    wait_control(page, "progress:downloading", "the download under way", progress_above=0.0)
    page.click('[data-control="pause"]')
    paused = wait_control(page, "progress:paused", "the download paused")
    assert 0.0 < paused["progress"] < 1.0, f"paused at {paused['progress']}"
    page.click('[data-control="resume"]')
    resumed = wait_control(page, "progress:downloading", "the download resumed")
    assert resumed["progress"] >= paused["progress"], f"resumed at {resumed['progress']} after {paused['progress']}"
    world.service.release_archives()
    wait_control(page, "play", "the game installed")
    page.wait_for(TEXT_IN, ".game-head__installed", words["installed"].format("1.0.0"), what="the installed version")

    # The launcher's own event, heard through the bridge the page listens on.
    listening = page.run_async("const done = arguments[arguments.length - 1]; window.__journeyExits = [];"
                               "window.__KORVENDIL__.listen('game-exited', (p) => window.__journeyExits.push(p))"
                               ".then(() => done(true), (e) => done(String(e)));")
    assert listening is True, f"cannot listen to the launcher's events: {listening!r}"
    page.click('.game-head__actions [data-action="play"]')
    launcher = world.current
    page.wait_for(TEXT_IN, ".game-head .note", words["running"], what="the running note")
    assert game_processes(world, GAME), "the game's program is not running"
    page.wait_for("return document.visibilityState === 'hidden';", what="the window minimised during the game")
    assert launcher.window()["hidden"], "the window manager does not show the window minimised"

    # The game, seen running, ends with exit code 0.
    world.end_game(GAME)
    exited = page.wait_for("return window.__journeyExits.length ? window.__journeyExits : null;",
                           what="the game-exited event")
    assert exited == [{"game_id": GAME, "exit_code": 0}], f"game-exited carried {exited}"
    wait_control(page, "play", "the game's end on the page")
    page.wait_for("return document.visibilityState === 'visible' && document.hasFocus();",
                  what="the window shown and focused after the game")
    window = launcher.window()
    assert not window["hidden"] and window["active"], f"the window after the game: {window}"
    assert not game_processes(world, GAME)
    page.wait_for(TEXT_IN, '.info-rows__row[data-row="lastPlayed"]', words["last_played"], what="the last played row")
    sessions = game_sessions(world, GAME)
    assert any(s.get("state") == "closed" and s.get("end") == "normal" for s in sessions), \
        f"no play session closed as normal: {sessions}"
    expect_no_fatal(page)


def update_while_running(world):
    """A newer release comes out while the game runs: the automatic update waits in the queue
    until the game ends, and only then is the new version put in place."""
    texts, words = TEXTS[world.language], GAME_TEXTS[world.language]
    page = open_installed_game(world, *HELD_GAMES)
    page.click('.game-head__actions [data-action="play"]')
    page.wait_for(TEXT_IN, ".game-head .note", words["running"], what="the running note")

    version = world.service.publish_newer()
    go_to(page, "settings")  # the diagnostics' refresh asks the service for the catalogue now
    page.click("#settings-diagnostics summary")
    page.click("#settings-diagnostics .settings-row button")
    go_to(page, "home")
    open_featured_game(page, texts)

    old_line, new_line = words["installed"].format("1.0.0"), words["installed"].format(version)
    # The update waits in the queue as long as the game runs: the game runs until it is ended.
    wait_control(page, "progress:queued", "the update waiting in the queue")
    assert game_processes(world, GAME), "the game ended before the update was seen waiting for it"
    line = page.run(INSTALLED_LINE)
    assert old_line in line and new_line not in line, f"installed line {line!r} while the game runs"
    world.end_game(GAME)
    page.wait_for(TEXT_IN, ".game-head__installed", new_line, what="the new version in place after the game")
    assert not game_processes(world, GAME), "the new version was put in place while the game still ran"
    wait_control(page, "play", "the updated game ready to play")
    page.wait_for(TEXT_IN, '.info-rows__row[data-row="version"]', version, what="the new version in the details")


def verify_and_repair(world):
    """A damaged file of the installed game: verify reports it, repair mends it, verify passes."""
    texts, words = TEXTS[world.language], GAME_TEXTS[world.language]
    page = open_installed_game(world)

    behaviour = os.path.join(world.game_folder(GAME), "bin", "behaviour.txt")
    with open(behaviour) as text:
        original = text.read()
    with open(behaviour, "w") as text:
        text.write(original.replace("exit=0", "exit=9"))

    def verify():
        page.click(".game-head__actions .menu > button")
        page.click_text('.game-head__actions [role="menuitem"]', words["verify"])

    verify()
    expect_toast(page, words["broken"].format(texts["game"]), "the damaged file reported")
    wait_control(page, "repair", "the repair offered")
    page.click('.game-head__actions [data-action="repair"]')
    wait_control(page, "play", "the game repaired")
    with open(behaviour) as text:
        assert text.read() == original, "the repair did not put the file back"
    verify()
    expect_toast(page, words["intact"].format(texts["game"]), "the verify passing")
    wait_control(page, "play", "the game playable after the verify")


def uninstall(world):
    """Uninstall after its confirmation: the game offers to install again and its folder is gone."""
    texts, words = TEXTS[world.language], GAME_TEXTS[world.language]
    page = open_installed_game(world)
    folder = world.game_folder(GAME)

    page.click(".game-head__actions .menu > button")
    page.click_text('.game-head__actions [role="menuitem"]', words["uninstall"])
    page.wait_for(SHOWN, "dialog.dialog--confirm[open]", what="the confirmation")
    assert os.path.isdir(folder), "the game went before the confirmation"
    page.click("dialog.dialog--confirm .dialog__actions button:last-child")
    wait_control(page, "install", "the game back to install")
    expect_toast(page, words["uninstalled"].format(texts["game"]), "the uninstalled toast")
    assert not os.path.exists(folder), f"the game's folder is still there: {folder}"
    page.wait_for(GONE, ".game-head__installed", what="no installed line")


def close_while_downloading(world):
    """Closing the launcher during a download: on the next start the task waits, paused."""
    texts = TEXTS[world.language]
    world.service.start(*HELD_DOWNLOADS)
    page = world.start_launcher()
    expect_catalogue(page, texts)
    open_featured_game(page, texts)
    page.click('.game-head__actions [data-action="install"]')
    wait_control(page, "progress:downloading", "the download under way", progress_above=0.0)
    world.quit_launcher()  # SIGTERM: the ordinary way out

    page = world.start_launcher()
    expect_catalogue(page, texts)
    go_to(page, "downloads")
    page.wait_for(TEXT_IN, ".downloads", texts["game"], what="the task in the downloads screen")
    page.wait_for(SHOWN, '.downloads [data-control="resume"]', what="the download found paused")
    # What was downloaded before the close is kept for the resume.
    downloads = os.path.join(world.env["XDG_DATA_HOME"], "korvendil", "Downloads")
    parts = [name for name in os.listdir(downloads) if name.endswith(".part")]
    assert parts and os.path.getsize(os.path.join(downloads, parts[0])) > 0, f"no partial download: {parts}"
    go_to(page, "home")
    open_featured_game(page, texts)
    wait_control(page, "progress:paused", "the game's download paused")
    page.click('[data-control="resume"]')
    world.service.release_archives()
    wait_control(page, "play", "the resumed download finished")
    page.wait_for(TEXT_IN, ".game-head__installed", GAME_TEXTS[world.language]["installed"].format("1.0.0"),
                  what="the installed version")


# Keyboard and controller: the journey looks at what has the focus, as a user looks at the
# screen, and presses keys or buttons until it is where it wants to be.

def tab_to(page, css, what, limit=80):
    """Presses Tab until an element matching `css` has the focus."""
    for _ in range(limit):
        if page.run(FOCUSED_MATCHES, css):
            return
        page.press(KEYS["tab"])
    raise AssertionError(f"Tab never reached {what}")


def press_enter_on(page, css, what):
    tab_to(page, css, what)
    page.press(KEYS["enter"])


# The way from the focused element to the target, as the stick would go: "here" when the
# target has the focus, else the direction of the larger distance between their centres
# (the other one when `across`), or "down" when nothing has the focus yet.
TOWARDS = """
const target = document.querySelector(arguments[0]);
if (!target) return 'missing';
const focused = document.activeElement;
if (focused === target) return 'here';
if (!focused || focused === document.body) return 'down';
const a = focused.getBoundingClientRect(), b = target.getBoundingClientRect();
const dx = (b.left + b.width / 2) - (a.left + a.width / 2), dy = (b.top + b.height / 2) - (a.top + a.height / 2);
const vertical = (Math.abs(dy) >= Math.abs(dx)) !== arguments[1] && dy !== 0 || dx === 0;
return vertical ? (dy > 0 ? 'down' : 'up') : (dx > 0 ? 'right' : 'left');
"""

# A controller for the page: navigator.getGamepads answers with one standard pad whose
# buttons the journey holds and releases; nothing of the page is changed.
PAD_SETUP = """
const pad = {id: 'journey pad', index: 0, connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0],
             buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}))};
window.__journeyPad = pad;
Object.defineProperty(Navigator.prototype, 'getGamepads', {configurable: true, value: () => [pad]});
window.dispatchEvent(new Event('gamepadconnected'));
return true;
"""
PAD_BUTTON = """
const done = arguments[arguments.length - 1];
const button = window.__journeyPad.buttons[arguments[0]];
const frames = (n, then) => n === 0 ? then() : requestAnimationFrame(() => frames(n - 1, then));
button.pressed = true; button.value = 1;
frames(2, () => { button.pressed = false; button.value = 0; frames(2, () => done(true)); });
"""
PAD_BUTTONS = {"confirm": 0, "back": 1, "prevSection": 4, "nextSection": 5, "up": 12, "down": 13, "left": 14,
               "right": 15}


class Pad:
    def __init__(self, page):
        self.page = page
        page.wait_for("return document.hasFocus() && document.visibilityState === 'visible';",
                      what="the window focused, as the page reads a controller only then")
        page.run(PAD_SETUP)

    def press(self, name):
        self.page.run_async(PAD_BUTTON, PAD_BUTTONS[name])

    def move_to(self, css, what, limit=40):
        """Moves the focus with the directional pad until `css` has it."""
        across = False
        for _ in range(limit):
            before = self.page.run("return document.activeElement && document.activeElement.outerHTML.slice(0, 200);")
            way = self.page.run(TOWARDS, css, across)
            if way == "here":
                return
            assert way != "missing", f"no {what} on the screen"
            self.press(way)
            after = self.page.run("return document.activeElement && document.activeElement.outerHTML.slice(0, 200);")
            across = after == before and not across  # stuck: try the other axis once
        raise AssertionError(f"the controller never reached {what}")

    def confirm_on(self, css, what):
        self.move_to(css, what)
        self.press("confirm")


def install_journey(world, page, move_and_confirm):
    """The install journey driven by `move_and_confirm(css, what)`: open the featured game,
    install, pause, resume, play, and the game's end on the page."""
    texts, words = TEXTS[world.language], GAME_TEXTS[world.language]
    expect_catalogue(page, texts)
    move_and_confirm(".hero__actions a", "the featured game's details")
    page.wait_for(TEXT_IN, ".game-head__title", texts["game"], what="the game screen")
    move_and_confirm('.game-head__actions [data-action="install"]', "the install button")
    wait_control(page, "progress:downloading", "the download under way", progress_above=0.0)
    move_and_confirm('[data-control="pause"]', "the pause control")
    wait_control(page, "progress:paused", "the download paused")
    move_and_confirm('[data-control="resume"]', "the resume control")
    wait_control(page, "progress:downloading", "the download resumed")
    world.service.release_archives()
    wait_control(page, "play", "the game installed")
    move_and_confirm('.game-head__actions [data-action="play"]', "the play button")
    page.wait_for(TEXT_IN, ".game-head .note", words["running"], what="the running note")
    world.end_game(GAME)
    wait_control(page, "play", "the game's end on the page")
    page.wait_for(TEXT_IN, '.info-rows__row[data-row="lastPlayed"]', words["last_played"], what="the last played row")
    expect_no_fatal(page)


def first_start_journey(world, page, move_and_confirm, next_section=None):
    """After the first start's checks: the games screen and the news, reached without a mouse."""
    texts = TEXTS[world.language]
    if next_section is None:
        move_and_confirm('.topbar a[data-section="games"]', "the games section")
    else:
        next_section()
    page.wait_for("return location.hash.startsWith('#/games');", what="the games screen")
    page.wait_for(TEXT_IN, "main", texts["game"], what="the game in the games screen")
    move_and_confirm(".news-bell__button", "the news bell")
    page.wait_for(TEXT_IN, ".news-popover", texts["news"], what="the news in the bell's panel")
    expect_no_fatal(page)


def first_start_keyboard(world):
    from journeys import first_start  # the mouse-free first start checks, then the keyboard
    first_start(world)
    page = world.current.session
    first_start_journey(world, page, lambda css, what: press_enter_on(page, css, what))


def install_keyboard(world):
    world.service.start(*HELD_DOWNLOADS, *HELD_GAMES)
    page = world.start_launcher()
    install_journey(world, page, lambda css, what: press_enter_on(page, css, what))


def first_start_gamepad(world):
    from journeys import first_start
    world.start_window_manager()
    first_start(world)
    page = world.current.session
    pad = Pad(page)
    first_start_journey(world, page, pad.confirm_on, next_section=lambda: pad.press("nextSection"))


def install_gamepad(world):
    world.start_window_manager()
    world.service.start(*HELD_DOWNLOADS, *HELD_GAMES)
    page = world.start_launcher()
    expect_catalogue(page, TEXTS[world.language])
    pad = Pad(page)
    install_journey(world, page, pad.confirm_on)


JOURNEYS = {
    "install-play": install_pause_resume_play,
    "update-running": update_while_running,
    "verify-repair": verify_and_repair,
    "uninstall": uninstall,
    "close-downloading": close_while_downloading,
    "first-start-keyboard": first_start_keyboard,
    "install-keyboard": install_keyboard,
    "first-start-gamepad": first_start_gamepad,
    "install-gamepad": install_gamepad,
}
