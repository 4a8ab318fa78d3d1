"""The journeys: what a user does and sees, checked in the real window.

Each journey takes a World (fresh HOME, the service not yet started) and
raises AssertionError at the first thing the user would not see. The first
start and offline journeys live here; the others in journeys_*.py, gathered
into JOURNEYS below.
"""
from page_checks import GONE, SHOWN, TEXT_IN, TEXTS, expect_catalogue
from journeys_more import JOURNEYS as MORE_JOURNEYS
from journeys_install import JOURNEYS as INSTALL_JOURNEYS
from journeys_looks import JOURNEYS as LOOKS_JOURNEYS


def first_start(world):
    """First start on an empty HOME: catalogue, news and presence from the service."""
    texts = TEXTS[world.language]
    world.service.start()
    page = world.start_launcher()
    page.wait_for("return document.documentElement.lang === arguments[0];", world.language,
                  what=f"the page in the system's language {world.language!r}")
    expect_catalogue(page, texts)
    page.wait_for(TEXT_IN, ".row--news", texts["news"], what="the news row")
    page.wait_for(TEXT_IN, ".live-online", texts["online"], what="the online count")
    count = page.run("return document.querySelector('.live-online__count').innerText;")
    assert count.strip() and count.strip()[0].isdigit(), f"online count {count!r}"
    page.wait_for(GONE, ".offline", what="no offline indicator")


def offline(world):
    """The service stops: the cached catalogue and the offline chip; back online on retry."""
    texts = TEXTS[world.language]
    world.service.start()
    page = world.start_launcher()
    expect_catalogue(page, texts)
    world.quit_launcher()

    world.service.stop()
    page = world.start_launcher()
    expect_catalogue(page, texts)  # from the cache, with no service
    page.wait_for(TEXT_IN, ".offline", texts["offline"], what="the offline indicator")

    world.service.start()
    page.click(".offline .icon-btn")
    page.wait_for(GONE, ".offline", what="the offline indicator to go after retry")
    last_toast = ("const all = document.querySelectorAll('.toasts .toast__message');"
                  "return all.length ? all[all.length - 1].innerText : '';")
    toast = page.wait_for(last_toast, what="a toast after retry")
    assert texts["back"] in toast, f"the last toast is {toast!r}, expected {texts['back']!r}"
    expect_catalogue(page, texts)


JOURNEYS = {
    "first-start": first_start,
    "offline": offline,
    **MORE_JOURNEYS,
    **INSTALL_JOURNEYS,
    **LOOKS_JOURNEYS,
}
