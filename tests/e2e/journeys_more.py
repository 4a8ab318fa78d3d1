"""Journeys of a player who already has a game: the library moved to another
volume and played from there, a rating, a review and a lounge message, and
the launcher's own update in manual and in automatic mode.

Each takes a World (fresh HOME, the service not yet started) and raises
AssertionError at the first thing the user would not see; Skipped when this
machine cannot give what the journey needs (a mount).
"""
import glob
import os
import stat
import subprocess

from harness import Skipped, programs_under, wait_until
from page_checks import GONE, SHOWN, TEXT_IN, TEXTS, expect_catalogue

GAME = "lanterne-des-marees"
# The demo games run until the journey, having seen one running, ends it.
HELD_GAMES = ("--hold-games", "--run-ms", "0")

MORE_TEXTS = {
    "fr": {"review": "Une traversée lumineuse, on y revient volontiers.", "nickname": "Mouette",
           "lounge": "Bien joué, tout le monde !", "update": "1.9.0"},
    "en": {"review": "A bright crossing, well worth coming back to.", "nickname": "Mouette",
           "lounge": "Well played, everyone!", "update": "1.9.0"},
}

ENABLED = "const e = document.querySelector(arguments[0]); return e !== null && !e.disabled;"
ATTRIBUTE = "const e = document.querySelector(arguments[0]); return e ? e.getAttribute(arguments[1]) : null;"
TEXT_OF = "const e = document.querySelector(arguments[0]); return e ? e.innerText : '';"


# ---- what several journeys do -------------------------------------------------------------

def mount_tmpfs(folder, size="64m", read_only_after=None):
    """Mounts a small tmpfs at `folder`; Skipped when mounting is refused here.
    `read_only_after` (a function) fills it before it is remounted read-only."""
    os.makedirs(folder, exist_ok=True)
    made = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", folder],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if made.returncode != 0:
        raise Skipped(f"cannot mount a tmpfs here: {made.stderr.strip()}")
    if read_only_after is not None:
        read_only_after()
        subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
    return folder


def unmount(folder):
    subprocess.run(["umount", "-l", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def leave_volume(world, volume):
    """Keeps the last screen, ends the launcher that uses the volume, then unmounts it."""
    try:
        world.last_screen()
        world.quit_launcher()
    finally:
        unmount(volume)


def click(page, css, what):
    """Clicks `css` once it is there and enabled (the driver scrolls it into view first)."""
    page.wait_for(SHOWN, css, what=what)
    page.wait_for(ENABLED, css, what=f"{what} to be enabled")
    page.click(css)


def go_to(page, section):
    click(page, f'.topbar__nav .nav-link[data-section="{section}"]', f"the {section} link")


def install_from_hero(page):
    """Installs the featured game from the home screen's banner, then waits until it can be played."""
    click(page, '.hero [data-action="install"]', "the install button")
    page.wait_for(SHOWN, '.hero [data-action="play"]', what="the play button after the install")


def play_to_the_end(world, page):
    """Plays the featured game, ends it once it is seen running, and the button comes back."""
    click(page, '.hero [data-action="play"]', "the play button")
    page.wait_for(SHOWN, '.hero [data-action="running"]', what="the game running")
    world.end_game(GAME)
    page.wait_for(SHOWN, '.hero [data-action="play"]', what="the play button after the game ended")


def game_program(library):
    """The installed test game's program under the library folder (none when absent)."""
    found = glob.glob(os.path.join(library, "**", "bin", GAME), recursive=True)
    return found[0] if found else None


# ---- the folder chooser, through xdotool ------------------------------------------------------

CHOOSER_TITLES = {"fr": "Dossier de la bibliothèque KORVENDIL", "en": "KORVENDIL library folder"}


def xdotool(world, *arguments, check=True):
    return subprocess.run(["xdotool", *arguments], env=world.env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=check).stdout


def without_recent_files(world):
    """GTK's setting that opens the folder dialog on a folder, not on the recent files
    (where a typed path is not taken): set in the fresh HOME before the launcher starts."""
    folder = os.path.join(world.env["XDG_CONFIG_HOME"], "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as out:
        out.write("[Settings]\ngtk-recent-files-enabled=false\n")


def choose_folder(world, folder):
    """Answers the launcher's folder dialog with `folder`, as a user typing its path."""
    title = CHOOSER_TITLES[world.language]
    windows = []

    def shown():
        windows[:] = xdotool(world, "search", "--onlyvisible", "--name", f"^{title}$", check=False).split()
        return bool(windows)
    wait_until(shown, "the folder dialog")
    window = windows[-1]
    xdotool(world, "windowfocus", "--sync", window)
    # Ctrl+L opens the location field; the path typed there is the one chosen.
    xdotool(world, "key", "--clearmodifiers", "ctrl+l")
    xdotool(world, "type", "--delay", "5", folder.rstrip("/"))
    xdotool(world, "key", "Delete")  # drops the completion GTK offers after the typed name
    xdotool(world, "key", "Return")

    def closed():
        return not xdotool(world, "search", "--onlyvisible", "--name", f"^{title}$", check=False).split()
    wait_until(closed, "the folder dialog to take the folder")


# ---- 1. the library moved to another volume, then played from there ------------------------------

def library_move(world):
    """Install a game, move the library to a tmpfs, then play it from the new folder."""
    texts = TEXTS[world.language]
    volume = os.path.join(world.folder, "volume")
    mount_tmpfs(volume)
    try:
        _library_move(world, texts, volume)
    finally:
        leave_volume(world, volume)


def _library_move(world, texts, volume):
    world.service.start(*HELD_GAMES)
    without_recent_files(world)
    page = world.start_launcher()
    expect_catalogue(page, texts)
    install_from_hero(page)

    go_to(page, "settings")
    page.wait_for(SHOWN, "#settings-library .library-path__text", what="the library folder")
    old_library = page.run(TEXT_OF, "#settings-library .library-path__text").strip()
    old_program = game_program(old_library)
    assert old_program, f"the game is not installed under {old_library!r}"

    target = os.path.join(volume, "Jeux")
    os.makedirs(target)
    click(page, "#settings-library .settings-row .btn--ghost", "the change folder button")
    choose_folder(world, target)
    page.wait_for(SHOWN, ".dialog--confirm", what="the move confirmation")
    assert page.run(ATTRIBUTE, '.dialog--confirm input[type="checkbox"]', "type") == "checkbox", \
        "the confirmation offers no choice to move the installed games"
    assert page.run("return document.querySelector('.dialog--confirm input[type=checkbox]').checked;"), \
        "moving the installed games is not the default"
    click(page, ".dialog--confirm .dialog__actions button:last-child", "the confirm button")
    page.wait_for(TEXT_IN, "#settings-library .library-path__text", target,
                  what=f"the library folder {target!r}")
    page.wait_for(GONE, "#settings-library .library-move", what="the move to end")

    new_program = game_program(target)
    assert new_program, f"the game is not under the new folder {target!r}"
    assert os.stat(new_program).st_dev != os.stat(world.folder).st_dev, "the new folder is not on another volume"
    assert os.access(new_program, os.X_OK), "the moved game lost its executable bit"
    assert not os.path.exists(old_program), f"the game is still in the old folder: {old_program}"

    go_to(page, "home")
    click(page, '.hero [data-action="play"]', "the play button")
    page.wait_for(SHOWN, '.hero [data-action="running"]', what="the game running from the new folder")
    wait_until(lambda: programs_under(target), "the game's process started from the new folder")
    world.end_game(GAME)
    page.wait_for(SHOWN, '.hero [data-action="play"]', what="the play button after the game ended")


# ---- 2. a rating, a review and a lounge message ---------------------------------------------------

def community(world):
    """Play a game, rate it and review it; post in the lounge; see all three shown."""
    texts, more = TEXTS[world.language], MORE_TEXTS[world.language]
    world.service.start(*HELD_GAMES)
    page = world.start_launcher()
    expect_catalogue(page, texts)
    install_from_hero(page)
    play_to_the_end(world, page)

    click(page, f'.hero a[href="#/game/{GAME}"]', "the game's details")
    stars = ".rating-panel__mine .star-input__star"
    page.wait_for("return document.querySelectorAll(arguments[0]).length === 5 &&"
                  " !document.querySelector(arguments[0]).disabled;", stars, what="the rating stars, open to a player")
    click(page, ".rating-panel__mine .star-input__buttons button:nth-child(5)", "the fourth star")
    page.wait_for("return document.querySelector(arguments[0]).getAttribute('aria-pressed') === 'true';",
                  ".rating-panel__mine .star-input__buttons button:nth-child(5)", what="the rating of 4 kept")
    page.wait_for("const e = document.querySelector('.rating-panel__status');"
                  "return e && e.innerText.trim() !== '' && !e.classList.contains('is-error');",
                  what="the rating saved")

    click(page, ".reviews__head .btn--primary", "the write a review button")
    page.wait_for(SHOWN, "#review-body", what="the review form")
    page.keys("#review-nickname", more["nickname"])
    page.keys("#review-body", more["review"])
    click(page, '.review-form button[type="submit"]', "the send button")
    page.wait_for(GONE, ".review-form", what="the review form to close")
    page.wait_for("const e = document.querySelector('.reviews__status'); return e && e.innerText.trim() !== '';",
                  what="the review sent")
    page.wait_for(SHOWN, ".reviews__head .btn--ghost", what="the withdraw button of the player's review")
    # Published by the service: seen as the player's own when the game's page is opened again.
    go_to(page, "home")
    click(page, f'.hero a[href="#/game/{GAME}"]', "the game's details")
    page.wait_for(TEXT_IN, ".review.is-mine", more["review"], what="the review published as the player's own")
    review = page.run(TEXT_OF, ".review.is-mine")
    assert more["nickname"] in review, f"the review's author is missing: {review!r}"
    assert page.run("return document.querySelector('.review.is-mine .star-row .star--on:nth-child(4)') !== null &&"
                    " document.querySelector('.review.is-mine .star-row .star:nth-child(5).star--on') === null;"), \
        "the published review does not carry the rating of 4"

    click(page, ".chat-button", "the lounge button")
    page.wait_for(SHOWN, ".chat__list", what="the lounge messages")
    page.wait_for(SHOWN, '#chat-template option[value="good_game"]', what="the message to post")
    page.click('#chat-template option[value="good_game"]')
    page.wait_for("return document.querySelector('#chat-template').value === 'good_game';",
                  what="the message chosen")
    click(page, ".chat__send .btn--primary", "the lounge send button")
    page.wait_for(TEXT_IN, ".chat__list .chat__msg.is-mine:last-child", more["lounge"],
                  what="the message in the lounge as the player's own")
    page.wait_for(SHOWN, ".chat__wait", what="the wait before the next message")


# ---- 3. the launcher's own update, manual then automatic ----------------------------------------

PACKAGE_SCRIPT = """#!/bin/sh
# KORVENDIL {version}, a test package: it notes how it was started.
printf '%s\\n' "$$" "$@" > "$HOME/restarted-{version}"
exec sleep 60
"""


def signed_package(world, version):
    """The package the service offers, signed with the test update key beside the service."""
    folder = os.path.join(world.folder, "offer")
    os.makedirs(folder, exist_ok=True)
    package = os.path.join(folder, f"korvendil-{version}.AppImage")
    with open(package, "w") as out:
        out.write(PACKAGE_SCRIPT.format(version=version))
    secret = os.path.join(world.service.folder, "update-key.sec")
    subprocess.run(["minisign", "-S", "-s", secret, "-m", package, "-t", f"KORVENDIL {version}"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return package


def fake_opener(world):
    """An xdg-open first on the PATH that notes what it was asked to open."""
    folder = os.path.join(world.folder, "bin")
    os.makedirs(folder, exist_ok=True)
    noted = os.path.join(world.folder, "opened.txt")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as out:
        out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{noted}"\n')
    os.chmod(script, 0o755)
    world.env["PATH"] = f"{folder}:{world.env.get('PATH', '/usr/bin:/bin')}"
    return noted


def old_appimage(path):
    with open(path, "w") as out:
        out.write("#!/bin/sh\n# KORVENDIL 1.8.0, the test AppImage in place\nexit 0\n")
    os.chmod(path, 0o755)


def check_for_update(page):
    go_to(page, "settings")
    click(page, "#settings-updater .settings-row .btn--ghost", "the check for updates button")


def self_update(world):
    """The service offers 1.9.0: announced where the AppImage cannot be replaced,
    downloaded, proved and installed where it can, then the new one started."""
    texts, more = TEXTS[world.language], MORE_TEXTS[world.language]
    version = more["update"]
    home = world.env["HOME"]
    package = signed_package(world, version)
    opened = fake_opener(world)
    world.service.start("--launcher-update", package)

    # Manual: the AppImage lies in a folder the launcher cannot write.
    locked = os.path.join(home, "Locked")
    locked_image = os.path.join(locked, "KORVENDIL.AppImage")
    mount_tmpfs(locked, "1m", read_only_after=lambda: old_appimage(locked_image))
    try:
        world.env["APPIMAGE"] = locked_image
        page = world.start_launcher()
        expect_catalogue(page, texts)
        check_for_update(page)
        page.wait_for(TEXT_IN, "#settings-updater .updater__status", version, what=f"the update {version} announced")
        click(page, "#settings-updater .settings-row .btn--primary", "the download button")
        wait_until(lambda: os.path.exists(opened), "the download page opened")
        with open(opened) as text:
            address = text.read().strip()
        assert address.startswith("https://") and address.endswith("/linux/"), f"opened {address!r}"
        with open(locked_image) as text:
            assert "1.8.0" in text.read(), "the AppImage in the read-only folder changed"
        world.quit_launcher()
    finally:
        unmount(locked)

    # Automatic: the AppImage can be replaced.
    apps = os.path.join(home, "Applications")
    os.makedirs(apps)
    image = os.path.join(apps, "KORVENDIL.AppImage")
    old_appimage(image)
    world.env["APPIMAGE"] = image
    page = world.start_launcher()
    expect_catalogue(page, texts)
    check_for_update(page)
    restart = "#settings-updater .settings-row .btn--primary"
    page.wait_for(SHOWN, restart, what="the update downloaded and proved")
    page.wait_for(TEXT_IN, "#settings-updater .updater__notes", "Demo" if world.language == "en" else "démonstration",
                  what="the release notes")
    world.last_screen()  # the last screen the launcher shows before it restarts
    marker = os.path.join(home, f"restarted-{version}")
    click(page, restart, "the restart button")
    wait_until(lambda: os.path.exists(marker), "the new launcher started")
    with open(image, "rb") as got, open(package, "rb") as offered:
        assert got.read() == offered.read(), "the AppImage is not the offered package"
    assert stat.S_IMODE(os.stat(image).st_mode) == 0o755, "the new AppImage is not executable"
    assert not glob.glob(os.path.join(apps, ".korvendil-maj-*")), "a temporary file was left beside the AppImage"
    with open(marker) as text:
        started = text.read().split("\n")
    assert int(started[0]) in world.current.launcher_pids(), "the new launcher is not in the old one's place"
    assert "--automation" in started[1:], f"the new launcher did not get this one's arguments: {started[1:]}"


JOURNEYS = {
    "library-move": library_move,
    "community": community,
    "self-update": self_update,
}
