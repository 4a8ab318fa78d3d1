"""How the page looks in the real window, checked on what WebKitGTK draws: the
focus ring of a poster reached by keyboard in the games grid, the titles drawn
in the display font, a game screen, and the tone of each toast: success
(installed), error (the game's program gone), warning (verify finds it
missing) and info (back online). Their pictures are kept beside the journey's
last screen, as looks-NAME-LANGUAGE.png.
"""
import os

from journeys_install import GAME, GAME_TEXTS, go_to, install_and_wait, open_featured_game, tab_to
from page_checks import SHOWN, TEXTS, expect_catalogue, expect_no_fatal
from pixels import decode_png, ring_sides
from webdriver import KEYS

TONES = {"info": "rgb(37, 217, 245)", "success": "rgb(56, 217, 150)", "warning": "rgb(255, 181, 71)",
         "error": "rgb(255, 84, 112)"}

# Waits until the page's finite animations and transitions have ended and two frames are drawn.
STILL = """
const done = arguments[arguments.length - 1];
const running = document.getAnimations().filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity);
Promise.all(running.map((a) => a.finished.catch(() => null)))
  .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
"""
FOCUSED_BOX = """
const r = document.activeElement.getBoundingClientRect(), k = window.devicePixelRatio || 1;
return {x: r.x * k, y: r.y * k, width: r.width * k, height: r.height * k};
"""
# The width of a title as drawn, and as the display face and the interface face would draw it.
TITLE_WIDTHS = """
const done = arguments[arguments.length - 1];
const title = document.querySelector(arguments[0]);
const style = getComputedStyle(title);
const font = (family) => `${style.fontWeight} ${style.fontSize} ${family}`;
const text = title.textContent;
const range = document.createRange();
range.selectNodeContents(title);
const drawn = range.getBoundingClientRect().width;
const width = (family) => {
  const context = document.createElement('canvas').getContext('2d');
  context.font = font(family);
  return context.measureText(text).width;
};
Promise.all([document.fonts.load(font('"Chakra Petch"'), text), document.fonts.load(font('"Inter Variable"'), text)])
  .then(() => done({text, drawn, display: width('"Chakra Petch"'), interface: width('"Inter Variable"')}));
"""
# The newest toast of a tone: its left border's and its icon's colours, and its message.
TOAST = """
const all = document.querySelectorAll('.toast--' + arguments[0]);
const toast = all[all.length - 1];
if (!toast) return null;
return {border: getComputedStyle(toast).borderLeftColor, icon: getComputedStyle(toast.querySelector('.toast__icon')).color,
        message: toast.querySelector('.toast__message').innerText};
"""


def picture(world, page, name):
    path = os.path.join(os.path.dirname(world.screenshot_path), f"looks-{name}-{world.language}.png")
    page.screenshot(path)
    return path


def focus_ring(world, page, name):
    """The ring around the focused element, side by side, against the same place without the focus."""
    page.run_async(STILL)
    box = page.run(FOCUSED_BOX)
    with open(picture(world, page, name), "rb") as png:
        focused = decode_png(png.read())
    page.run("document.activeElement.blur();")
    page.run_async(STILL)
    rest_path = os.path.join(world.folder, "unfocused.png")
    page.screenshot(rest_path)
    with open(rest_path, "rb") as png:
        rest = decode_png(png.read())
    return ring_sides(focused, rest, box)


def expect_display_font(page, css):
    widths = page.run_async(TITLE_WIDTHS, css)
    assert abs(widths["display"] - widths["interface"]) > 2, f"the two faces cannot be told apart on {widths}"
    assert abs(widths["drawn"] - widths["display"]) <= 1, f"{css} is not drawn in the display face: {widths}"


def expect_toast_tone(world, page, tone, text):
    toast = page.wait_for("const t = (() => {" + TOAST + "})(); return t && t.message.includes(arguments[1]) ? t : null;",
                          tone, text, what=f"the {tone} toast {text!r}", seconds=60)
    assert toast["border"] == TONES[tone] and toast["icon"] == TONES[tone], f"the {tone} toast is drawn {toast}"
    # The focus inside the toast holds it open for its picture.
    page.run("const all = document.querySelectorAll('.toast--' + arguments[0] + ' .toast__close');"
             "all[all.length - 1].focus();", tone)
    page.run_async(STILL)
    picture(world, page, f"toast-{tone}")


def looks(world):
    texts, words = TEXTS[world.language], GAME_TEXTS[world.language]
    world.service.start()
    page = world.start_launcher()
    expect_catalogue(page, texts)

    go_to(page, "games")
    page.wait_for(SHOWN, ".grid a.poster", what="the games grid")
    expect_display_font(page, ".screen__title")
    tab_to(page, ".grid a.poster", "the first poster")
    page.press(KEYS["right"])
    page.wait_for("return document.activeElement === document.querySelectorAll('.grid a.poster')[1];",
                  what="the second poster focused")
    sides = focus_ring(world, page, "games-keyboard")
    assert all(share >= 0.8 for share in sides.values()), f"the focused poster's ring: {sides}"

    go_to(page, "home")
    open_featured_game(page, texts)
    expect_display_font(page, ".game-head__title")
    page.run_async(STILL)
    picture(world, page, "game")
    install_and_wait(page)
    expect_toast_tone(world, page, "success", texts["game"])

    # The game's program gone: playing fails (an error), and verifying finds it missing (a warning).
    program = os.path.join(world.game_folder(GAME), "bin", GAME)
    os.remove(program)
    page.click('.game-head__actions [data-action="play"]')
    expect_toast_tone(world, page, "error", "")
    page.click(".game-head__actions .menu > button")
    page.click_text('.game-head__actions [role="menuitem"]', words["verify"])
    expect_toast_tone(world, page, "warning", texts["game"])

    # Started without the service, then retried once it is back: the info toast.
    world.quit_launcher()
    world.service.stop()
    page = world.start_launcher()
    page.wait_for(SHOWN, ".offline", what="the offline indicator")
    world.service.start()
    page.click(".offline .icon-btn")
    expect_toast_tone(world, page, "info", texts["back"])
    expect_no_fatal(page)


JOURNEYS = {"looks": looks}
