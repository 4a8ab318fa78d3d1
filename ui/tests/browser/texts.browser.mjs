// The page with every text a service sends grown to 100 KiB (tests/browser/hostile):
// titles, names and descriptions of many words or of one single word. Every
// screen stays as wide as the window, and its heads, cards, rows and
// notifications keep their size; only long-form texts (descriptions, bodies,
// reviews) grow the page downwards.
import { join } from 'node:path';
import { assert, frames, openPage, sim, Suite } from './harness.mjs';
import { animationsEnded } from './pixels.mjs';

export const suite = new Suite('long texts');

/** Every screen, with what it waits for and what it opens before it is measured. */
const SCREENS = [
  ['home', '#/', '.rows .poster'],
  ['games', '#/games', '.grid a.poster'],
  ['search', '#/games?q=lanterne', '.grid a.poster'],
  ['game', '#/game/lanterne-des-brumes', '#detail-title'],
  ['game-one-word', '#/game/orbite-cassee', '#detail-title'],
  ['library', '#/library', '.library-item'],
  ['downloads', '#/downloads', '.dl-card'],
  ['news', '#/news', '.news-card--wide'],
  ['news-item', '#/news/01JNEWS0000000000000000001', '#news-title'],
  ['creator', '#/creator/atelier-halbran', '#creator-title'],
  ['settings', '#/settings', '#settings-library'],
];

/**
 * The boxes whose height is bounded, whatever their texts: [selector, the
 * largest height allowed in pixels, plus this many times the box's width,
 * plus this many times the window's height].
 */
const BOUNDED = [
  ['.topbar', 64, 0, 0],
  ['.hero', 640, 0, 0],
  ['.row__head', 64, 0, 0],
  ['.poster', 1, 1.5, 0],
  ['.chip', 48, 0, 0],
  ['.screen__head', 200, 0, 0],
  ['.game-head', 0, 0, 1.5],
  ['.game-head__title', 160, 0, 0],
  ['.info-rows__row', 200, 0, 0],
  ['.library-item', 200, 0, 0],
  ['.dl-card', 420, 0, 0],
  ['.dl-item', 200, 0, 0],
  ['.news-card', 640, 0, 0],
  ['.news-detail__title', 160, 0, 0],
  ['.related-game', 160, 0, 0],
  ['.creator-page__head', 360, 0, 0],
  ['.review__head', 120, 0, 0],
  ['.library-path', 120, 0, 0],
  ['.news-popover__item', 120, 0, 0],
  ['.toast', 240, 0, 0],
  ['.dialog__title', 120, 0, 0],
  ['.chat__meta', 80, 0, 0],
  ['.chat-game', 120, 0, 0],
];

/** Boxes taller than allowed or wider inside than out, and how much wider than the window the document is. */
const measure = (page) =>
  page.evaluate((bounded) => {
    const tall = [];
    for (const [selector, px, perWidth, perWindow] of bounded) {
      for (const e of document.querySelectorAll(selector)) {
        const r = e.getBoundingClientRect();
        if (r.height > px + perWidth * r.width + perWindow * innerHeight) tall.push(`${selector} ${Math.round(r.width)}x${Math.round(r.height)}`);
      }
    }
    // Boxes that scroll or clip their content must not hide a part of it sideways.
    for (const e of document.querySelectorAll('dialog[open] .dialog__panel, .popover, .toast, .chat__log, .row__head')) {
      if (e.scrollWidth > e.clientWidth + 1) tall.push(`${e.className} holds ${e.scrollWidth}px in ${e.clientWidth}px`);
    }
    const d = document.documentElement;
    return { wider: d.scrollWidth - d.clientWidth, tall: [...new Set(tall)] };
  }, BOUNDED);

async function settled(page) {
  await page.evaluate(() => document.fonts.ready);
  await animationsEnded(page);
  await frames(page, 2);
}

for (const lang of ['fr', 'en']) {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 600 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    suite.test(`${lang} ${size}: titles and words of 100 KiB on every screen keep the window's width and each box's size`, async (env) => {
      const page = await openPage({ ...env, base: env.hostile }, { lang, viewport, hash: '#/game/jardin-de-verre' });
      const control = await sim(page);
      await control('setSpeed', 0.02);
      await page.click('[data-action="install"]');
      await page.waitForSelector('.game-head__actions .btn--progress[data-state="downloading"]');
      const check = async (name) => {
        await settled(page);
        await page.screenshot({ path: join(env.artifacts, `texts-${name}-${lang}-${size}.png`) });
        const found = await measure(page);
        assert.ok(found.wider <= 0, `${name} is ${found.wider}px wider than the window`);
        assert.deepEqual(found.tall, [], name);
      };
      for (const [name, hash, ready] of SCREENS) {
        await page.evaluate((h) => (location.hash = h), hash);
        await page.waitForSelector(ready);
        await check(name);
        if (name === 'game') {
          const action = await page.locator('.game-head__actions [data-action], .game-head__actions .btn--progress').first().evaluate((e) => e.getBoundingClientRect().top + scrollY);
          assert.ok(action < viewport.height * 1.5, `the main action is at ${Math.round(action)}px`);
          await page.getByRole('button', { name: lang === 'fr' ? "Plus d'actions" : 'More actions', exact: true }).click();
          await page.getByRole('menuitem', { name: lang === 'fr' ? 'Désinstaller' : 'Uninstall' }).click();
          await page.waitForSelector('dialog[open] .dialog__title');
          await check('uninstall-dialog');
          await page.keyboard.press('Escape');
          await page.waitForFunction(() => !document.querySelector('dialog[open]'));
        }
      }
      await page.click('.news-bell__button');
      await page.waitForSelector('.news-popover__item');
      await check('news-popover');
      await page.keyboard.press('Escape');
      await page.click('.chat-button');
      await page.waitForSelector('.chat__msg');
      await check('lounge');
      await page.keyboard.press('Escape');
      // A finished install names the game in its toast.
      await control('setSpeed', 50);
      await page.waitForSelector('.toast--success');
      await page.locator('.toast--success .toast__close').last().focus();
      await check('toast');
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    });
  }
}
