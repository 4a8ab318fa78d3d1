// The browsing, game, library, downloads and news screens on the simulation:
// the user's journeys by mouse, keyboard and controller, in both languages,
// and a screenshot of every screen.
import { join } from 'node:path';
import { assert, FAKE_GAMEPAD, frames, openPage, pressWith, sim, Suite } from './harness.mjs';
import { animationsEnded, focusRing, wholeRing } from './pixels.mjs';

export const suite = new Suite('views');

const TEXTS = {
  fr: { install: 'Installer', play: 'Jouer', pause: 'Mettre en pause', resume: 'Reprendre', cancel: 'Annuler le téléchargement', retry: 'Réessayer', more: "Plus d'actions", verify: 'Vérifier les fichiers', repair: 'Réparer', uninstall: 'Désinstaller', games: 'Jeux' },
  en: { install: 'Install', play: 'Play', pause: 'Pause', resume: 'Resume', cancel: 'Cancel download', retry: 'Retry', more: 'More actions', verify: 'Verify files', repair: 'Repair', uninstall: 'Uninstall', games: 'Games' },
};

const mainAction = (page) => page.locator('.game-head__actions [data-action]').first();
const gameState = (page) => page.locator('.game-head__actions .btn--progress').getAttribute('data-state');

async function shot(page, env, name) {
  await page.evaluate(() => document.fonts.ready);
  await frames(page, 2);
  await page.screenshot({ path: join(env.artifacts, `views-${name}.png`) });
}

for (const lang of ['fr', 'en']) {
  const t = TEXTS[lang];

  suite.test(`${lang}: mouse: browse to a game, install it, pause, resume and cancel the download`, async (env) => {
    const page = await openPage(env, { lang });
    const control = await sim(page);
    await control('setSpeed', 0.25);
    await shot(page, env, `home-${lang}`);
    await page.click('[data-section="games"]');
    await page.waitForSelector('.grid a.poster');
    await shot(page, env, `games-${lang}`);
    await page.click('.grid a[href="#/game/jardin-de-verre"]');
    await page.waitForSelector('#detail-title');
    await shot(page, env, `game-${lang}`);
    await mainAction(page).click();
    await page.waitForSelector('.game-head__actions .btn--progress[data-state="downloading"]');
    await page.click('.game-head__actions .btn--progress');
    await page.waitForFunction(() => location.hash === '#/downloads');
    const progress = page.locator('.dl-card [role="progressbar"]');
    const first = Number(await progress.getAttribute('aria-valuenow'));
    await page.waitForFunction((v) => Number(document.querySelector('.dl-card [role="progressbar"]')?.getAttribute('aria-valuenow')) > v, first);
    await page.waitForSelector('.dl-card .speed-chart polyline');
    await shot(page, env, `downloads-${lang}`);
    await page.getByRole('button', { name: t.pause, exact: true }).click();
    await page.waitForSelector('#dl-queue');
    assert.equal(await page.locator('.dl-card').count(), 0);
    assert.equal(await page.locator('.dl-item--queued [role="progressbar"]').count(), 1);
    await page.getByRole('button', { name: t.resume, exact: true }).click();
    await page.waitForSelector('.dl-card');
    await page.getByRole('button', { name: t.cancel, exact: true }).click();
    await page.waitForSelector('.dl-item--cancelled');
    assert.equal(await page.locator('.dl-card').count(), 0);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${lang}: keyboard: search, open a game, a failed install and its retry, then play`, async (env) => {
    const page = await openPage(env, { lang });
    const control = await sim(page);
    await control('setSpeed', 12);
    await control('setFailNext', 'network');
    await page.keyboard.press('/');
    await page.keyboard.type('jardin');
    await page.waitForFunction(() => location.hash === '#/games?q=jardin');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('href')), '#/game/jardin-de-verre');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#detail-title');
    await mainAction(page).focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.game-head__actions [data-action="retry"]');
    await page.evaluate(() => (location.hash = '#/downloads'));
    await page.waitForSelector('.dl-item--failed');
    await page.locator('.dl-item--failed').getByRole('button', { name: t.retry, exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.dl-item--completed');
    await page.evaluate(() => (location.hash = '#/game/jardin-de-verre'));
    await page.waitForSelector('.game-head__actions [data-action="play"]');
    await mainAction(page).focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.game-head__actions [data-action="running"]');
    await control('exitGames', 0);
    await page.waitForSelector('.game-head__actions [data-action="play"]');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${lang}: controller: move in the grid, verify a game that turns out broken, repair it`, async (env) => {
    const page = await openPage(env, { lang, pad: FAKE_GAMEPAD, hash: '#/games' });
    const press = pressWith(page);
    const control = await sim(page);
    await control('setSpeed', 12);
    await control('setBreakOnVerify', true);
    await page.evaluate(() => window.__pad.connect());
    await page.waitForSelector('.grid a.poster');
    await page.locator('.grid a.poster').first().focus();
    await press([15]);
    const second = await page.locator('.grid a.poster').nth(1).getAttribute('href');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('href')), second);
    await page.evaluate(() => (location.hash = '#/game/lanterne-des-brumes'));
    await page.waitForSelector('#detail-title');
    await page.getByRole('button', { name: t.more, exact: true }).focus();
    await press([0]);
    await page.waitForSelector('[role="menu"]');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), t.verify);
    await press([0]);
    await page.waitForSelector('.game-head__actions [data-action="repair"]');
    await mainAction(page).focus();
    await press([0]);
    await page.waitForSelector('.game-head__actions [data-action="play"]');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${lang}: keyboard: uninstall after the confirmation, from the library`, async (env) => {
    const page = await openPage(env, { lang, hash: '#/library' });
    await page.waitForSelector('.library-item');
    await shot(page, env, `library-${lang}`);
    const before = await page.locator('.library-item').count();
    await page.locator('.library-item__title a[href="#/game/coucher-de-pixels"]').focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('#detail-title');
    await page.getByRole('button', { name: t.more, exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="menu"]');
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), t.uninstall);
    await page.keyboard.press('Enter');
    await page.waitForSelector('dialog[open] .btn--danger');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('dialog[open]'));
    assert.equal(await page.locator('.game-head__actions [data-action="play"]').count(), 1);
    await page.getByRole('button', { name: t.more, exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.locator('dialog[open] .btn--danger').focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.game-head__actions [data-action="install"]');
    await page.evaluate(() => (location.hash = '#/library'));
    await page.waitForFunction((n) => document.querySelectorAll('.library-item').length === n - 1, before);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${lang}: a game that does not exist offers the games screen, and its button opens it`, async (env) => {
    const page = await openPage(env, { lang, hash: '#/game/jeu-introuvable' });
    const button = page.locator('.empty a.btn--primary');
    await button.waitFor();
    const label = await button.textContent();
    assert.ok(label.toLowerCase().includes(t.games.toLowerCase()), `the button says "${label}", not the games screen`);
    await shot(page, env, `game-not-found-${lang}`);
    await button.click();
    await page.waitForFunction(() => location.hash === '#/games');
    assert.equal(await page.locator('h1.screen__title').textContent(), t.games);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${lang}: news: open an unread item from the bell, read marks kept by the core across a reload`, async (env) => {
    // The simulated core keeps its read marks in the tab's session, as the core keeps its news state file.
    const page = await openPage(env, { lang, query: { keep: 'session' } });
    await page.waitForSelector('.news-bell__count');
    const unread = Number(await page.locator('.news-bell__count').textContent());
    await page.click('.news-bell__button');
    await page.click('.news-popover__item.is-unread');
    await page.waitForSelector('#news-title');
    await page.waitForFunction((n) => Number(document.querySelector('.news-bell__count')?.textContent ?? 0) === n - 1, unread);
    await shot(page, env, `news-item-${lang}`);
    const id = await page.evaluate(() => location.hash.split('/').pop());
    await page.click('.news-detail .back-button');
    await page.waitForSelector('.news-card--wide');
    await frames(page, 10);
    await shot(page, env, `news-${lang}`);
    assert.equal(await page.locator(`[data-news="${id}"]`).evaluate((e) => e.classList.contains('is-unread')), false);
    await page.evaluate(() => (location.hash = '#/'));
    await page.waitForSelector('.row--news');
    assert.equal(await page.locator(`.row--news [data-news="${id}"]`).evaluate((e) => e.classList.contains('is-unread')), false);
    await page.evaluate(() => (location.hash = '#/creator/atelier-halbran'));
    await page.waitForSelector('#creator-title');
    await shot(page, env, `creator-${lang}`);

    // A reload of the page asks the core again, which still knows the item was read.
    await page.reload();
    await page.waitForSelector('.news-bell__count');
    assert.equal(Number(await page.locator('.news-bell__count').textContent()), unread - 1);
    await page.evaluate(() => (location.hash = '#/news'));
    await page.waitForSelector(`[data-news="${id}"]`);
    assert.equal(await page.locator(`[data-news="${id}"]`).evaluate((e) => e.classList.contains('is-unread')), false);
    assert.equal(await page.locator('[data-news].is-unread').count(), unread - 1);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });
}

/** Every screen, with what it waits for before its picture is taken, and its posters when it has some. */
const SCREENS = [
  ['home', '#/', '.rows .poster', '.rows a.poster'],
  ['games', '#/games', '.grid a.poster', '.grid a.poster'],
  ['game', '#/game/lanterne-des-brumes', '#detail-title'],
  ['library', '#/library', '.library-item'],
  ['downloads', '#/downloads', '.dl-card'],
  ['news', '#/news', '.news-card--wide'],
  ['news-item', '#/news/01JNEWS0000000000000000001', '#news-title'],
  ['creator', '#/creator/atelier-halbran', '.creator-page__links', '.grid a.poster'],
  ['settings', '#/settings', '#settings-library'],
];

/** Poster marks that overlap each other, or that leave the foot of their picture. */
const misplacedMarks = (page) =>
  page.$$eval('.poster__frame', (frames) =>
    frames.flatMap((frame) => {
      const marks = frame.querySelector('.poster__marks');
      if (!marks) return [];
      const box = frame.getBoundingClientRect();
      const parts = [...marks.children].map((e) => e.getBoundingClientRect());
      const overlap = parts.length === 2 && !(parts[0].right <= parts[1].left || parts[1].right <= parts[0].left || parts[0].bottom <= parts[1].top || parts[1].bottom <= parts[0].top);
      const high = parts.some((r) => r.top < box.top + box.height / 2 || r.right > box.right || r.left < box.left);
      return overlap || high ? [frame.closest('a')?.getAttribute('href')] : [];
    }),
  );

/** Top-bar parts drawn over one another: the sections' links against the status and search cluster. */
const crowdedTopBar = (page) =>
  page.evaluate(() => {
    const links = [...document.querySelectorAll('.topbar__sections .nav-link')].map((e) => e.getBoundingClientRect());
    const end = [...document.querySelectorAll('.topbar__end > *')].map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0);
    const right = Math.max(...links.map((r) => r.right));
    const left = Math.min(...end.map((r) => r.left));
    return right > left ? `the sections end at ${right}px, the status begins at ${left}px` : '';
  });

for (const lang of ['fr', 'en']) {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 600 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    suite.test(`${lang} ${size}: every screen fits the window, the poster marks stay at the foot of their picture, a focused poster shows its ring`, async (env) => {
      const page = await openPage(env, { lang, viewport, hash: '#/game/jardin-de-verre', pad: FAKE_GAMEPAD });
      const press = pressWith(page);
      const control = await sim(page);
      await control('setSpeed', 0.05);
      await page.click('[data-action="install"]');
      await page.waitForSelector('.game-head__actions .btn--progress[data-state="downloading"]');
      for (const [name, hash, ready, posters] of SCREENS) {
        await page.evaluate((h) => (location.hash = h), hash);
        await page.waitForSelector(ready);
        await page.evaluate(() => document.fonts.ready);
        // The screen's entrance (a fade and a rise) ends before its picture is taken.
        await animationsEnded(page);
        await frames(page, 3);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, `${name} is ${overflow}px wider than the window`);
        assert.deepEqual(await misplacedMarks(page), [], name);
        assert.equal(await crowdedTopBar(page), '', name);
        await page.screenshot({ path: join(env.artifacts, `screens-${name}-${lang}-${size}.png`) });
        if (posters) {
          // The second poster, reached by keyboard and then by controller, pictured with its ring.
          const cards = page.locator(posters);
          await page.mouse.move(1, 1);
          await page.mouse.move(2, 2);
          await cards.first().focus();
          await page.keyboard.press('ArrowRight');
          const byKeys = await focusRing(page, join(env.artifacts, `screens-${name}-${lang}-${size}-keyboard.png`));
          assert.ok(wholeRing(byKeys), `${name}, keyboard: ${JSON.stringify(byKeys)}`);
          await page.evaluate(() => window.__pad.connect());
          await cards.first().focus();
          await press([15]);
          const byPad = await focusRing(page, join(env.artifacts, `screens-${name}-${lang}-${size}-controller.png`));
          assert.ok(wholeRing(byPad), `${name}, controller: ${JSON.stringify(byPad)}`);
          await page.evaluate(() => scrollTo({ top: 0, behavior: 'instant' }));
        }
      }
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    });
  }
}

suite.test('search and sort over the 5,000 games of the large catalogue', async (env) => {
  const page = await openPage({ ...env, base: env.large }, { lang: 'fr', hash: '#/games' });
  await page.waitForSelector('.grid a.poster');
  const total = await page.locator('.screen__meta').textContent();
  assert.equal(total, '5000 jeux');
  await page.selectOption('#games-sort', 'title');
  await page.waitForFunction(() => location.hash === '#/games?sort=title');
  const titles = await page.$$eval('.grid a.poster', (cards) => cards.slice(0, 30).map((c) => c.getAttribute('aria-label').split(', ')[0]));
  const sorted = [...titles].sort(new Intl.Collator('fr', { sensitivity: 'base', numeric: true }).compare);
  assert.deepEqual(titles, sorted);
  await page.focus('.search__input');
  await page.keyboard.type('lanterne');
  await page.waitForFunction(() => location.hash.includes('q=lanterne'));
  const first = await page.locator('.grid a.poster').first().getAttribute('href');
  assert.equal(first, '#/game/lanterne-des-brumes');
  await page.keyboard.type('zzzz');
  await page.waitForSelector('.empty');
  await page.getByRole('button', { name: 'Voir tous les jeux' }).click();
  await page.waitForFunction(() => location.hash === '#/games');
  assert.deepEqual(page.errors, []);
  await page.closeAll();
});
