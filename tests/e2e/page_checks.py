"""What the page shows and how a journey checks it, shared by every journey."""

# What the demo service and the page show, per language.
TEXTS = {
    "fr": {"game": "La Lanterne des marées", "news": "La Lanterne des marées est arrivée",
           "online": "Joueurs en ligne", "offline": "Hors connexion",
           "back": "Connexion rétablie."},
    "en": {"game": "The Tide Lantern", "news": "The Tide Lantern has arrived",
           "online": "Players online", "offline": "Offline", "back": "Back online."},
}

# Page checks, each a function body run in the window; false while not there yet.
# The element is scrolled into view first, as a user would: rows below the fold are not rendered.
TEXT_IN = ("const e = document.querySelector(arguments[0]); if (!e) return false;"
           "e.scrollIntoView({block: 'nearest'}); return e.innerText.includes(arguments[1]);")
SHOWN = "return document.querySelector(arguments[0]) !== null;"
GONE = "return document.querySelector(arguments[0]) === null;"
FATAL = "const e = document.querySelector('.fatal'); return e ? e.innerText : '';"


def expect_no_fatal(page):
    problem = page.run(FATAL)
    assert not problem, f"the page shows its fatal screen: {problem!r}"


def expect_catalogue(page, texts):
    """The home screen with the demo catalogue: the featured game in the hero."""
    page.wait_for(SHOWN, ".hero", what="the catalogue's hero banner")
    page.wait_for(TEXT_IN, ".home", texts["game"], what=f"the game title {texts['game']!r}")
    expect_no_fatal(page)
