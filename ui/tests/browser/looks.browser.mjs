// How the page looks to a player, checked on what chromium draws: the focus
// ring of posters in every grid and row, the toasts' tones, the display font,
// the place kept on a long grid, the downloads card, the search box, and the
// smaller things found by use.
import { join } from 'node:path';
import { assert, FAKE_GAMEPAD, frames, openPage, pressWith, sim, Suite } from './harness.mjs';
import { focusRing, still, wholeRing } from './pixels.mjs';

export const suite = new Suite('looks');

const SIZES = [
  { width: 1280, height: 800 },
  { width: 960, height: 600 },
];
const sizeName = (v) => `${v.width}x${v.height}`;

const focusedHref = (page) => page.evaluate(() => document.activeElement?.getAttribute('href'));

for (const viewport of SIZES) {
  const size = sizeName(viewport);

  suite.test(`${size}: a poster focused by keyboard or controller shows its whole ring in every grid, also on the line the window cuts`, async (env) => {
    const page = await openPage(env, { lang: 'fr', viewport, pad: FAKE_GAMEPAD });
    const press = pressWith(page);
    // The creator's page is whole once the creator's own reply (with the links) is in.
    for (const [name, hash, ready] of [
      ['games', '#/games', '.grid a.poster'],
      ['search results', '#/games?q=la', '.grid a.poster'],
      ['creator', '#/creator/atelier-halbran', '.creator-page__links'],
    ]) {
      await page.evaluate((h) => (location.hash = h), hash);
      await page.waitForSelector(ready);
      await page.evaluate(() => scrollTo({ top: 0, behavior: 'instant' }));
      const cards = page.locator('.grid a.poster');
      // A pointer move ends the controller's look of focus left by the previous screen.
      await page.mouse.move(1, 1);
      await page.mouse.move(2, 2);
      await cards.first().focus();
      await page.keyboard.press('ArrowRight');
      assert.equal(await focusedHref(page), await cards.nth(1).getAttribute('href'));
      const byKeys = await focusRing(page);
      assert.ok(wholeRing(byKeys), `${name}, keyboard: ${JSON.stringify(byKeys)}`);

      await page.evaluate(() => window.__pad.connect());
      await cards.first().focus();
      await press([15]);
      const byPad = await focusRing(page);
      assert.ok(wholeRing(byPad), `${name}, controller: ${JSON.stringify(byPad)}`);
    }
    // The second line of the games grid lies at the foot of the window: brought into view, ring and all.
    await page.evaluate(() => (location.hash = '#/games'));
    await page.waitForSelector('.grid a.poster');
    await page.evaluate(() => scrollTo({ top: 0, behavior: 'instant' }));
    await page.mouse.move(2, 2);
    await page.locator('.grid a.poster').first().focus();
    await page.keyboard.press('ArrowDown');
    const below = await focusRing(page);
    assert.ok(wholeRing(below), `the line below, keyboard: ${JSON.stringify(below)}`);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${size}: in the home rows the first and the last posters show their whole ring, by keyboard and by controller`, async (env) => {
    const page = await openPage(env, { lang: 'fr', viewport, pad: FAKE_GAMEPAD });
    const press = pressWith(page);
    await page.waitForSelector('.rows .poster');
    // The longest row, so that its last poster lies beyond the window's edge where the row can scroll.
    const row = await page.$$eval('.rows .row__list', (lists) => lists.reduce((best, l, i) => (l.children.length > lists[best].children.length ? i : best), 0));
    const cards = page.locator('.rows .row__list').nth(row).locator('a.poster');
    const count = await cards.count();
    await page.mouse.move(2, 2);
    await cards.first().focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    const first = await focusRing(page);
    assert.ok(wholeRing(first), `first poster, keyboard: ${JSON.stringify(first)}`);
    await cards.first().focus();
    await page.keyboard.press('End');
    assert.equal(await focusedHref(page), await cards.nth(count - 1).getAttribute('href'));
    const last = await focusRing(page);
    assert.ok(wholeRing(last), `last poster, keyboard: ${JSON.stringify(last)}`);

    await page.evaluate(() => window.__pad.connect());
    await cards.nth(1).focus();
    await press([14]);
    const firstByPad = await focusRing(page);
    assert.ok(wholeRing(firstByPad), `first poster, controller: ${JSON.stringify(firstByPad)}`);
    await cards.nth(count - 2).focus();
    await press([15]);
    const lastByPad = await focusRing(page);
    assert.ok(wholeRing(lastByPad), `last poster, controller: ${JSON.stringify(lastByPad)}`);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });
}

const TONES = { info: 'rgb(37, 217, 245)', success: 'rgb(56, 217, 150)', warning: 'rgb(255, 181, 71)', error: 'rgb(255, 84, 112)' };

/** The newest toast of a tone, read the moment it shows. */
const toastOf = (page, tone) =>
  page
    .waitForFunction(
      (t) => {
        const all = document.querySelectorAll(`.toast--${t}`);
        const toast = all[all.length - 1];
        if (!toast) return null;
        const box = toast.getBoundingClientRect();
        return {
          border: getComputedStyle(toast).borderLeftColor,
          icon: getComputedStyle(toast.querySelector('.toast__icon')).color,
          share: toast.querySelector('.toast__message').getBoundingClientRect().width / box.width,
          action: toast.querySelector('.toast__action') !== null,
        };
      },
      tone,
      { timeout: 60_000 },
    )
    .then((handle) => handle.jsonValue());

/** Keeps the newest toast of a tone open (the focus inside it holds its timer) and pictures it. */
async function holdAndShoot(page, env, tone, name) {
  await page.locator(`.toast--${tone} .toast__close`).last().focus();
  await still(page);
  await page.screenshot({ path: join(env.artifacts, `looks-toast-${name}.png`) });
}

for (const lang of ['fr', 'en']) {
  const more = lang === 'fr' ? "Plus d'actions" : 'More actions';
  const verify = lang === 'fr' ? 'Vérifier les fichiers' : 'Verify files';

  suite.test(`${lang}: each toast shows its own tone, and the message of a toast with an action keeps the toast's width`, async (env) => {
    const page = await openPage(env, { lang, hash: '#/game/jardin-de-verre' });
    const control = await sim(page);
    await control('setSpeed', 12);
    await control('setFailNext', 'network');
    await page.click('[data-action="install"]');
    const error = await toastOf(page, 'error');
    await holdAndShoot(page, env, 'error', `error-${lang}`);
    // Its retry action installs the game, which ends with a success toast offering to play.
    await page.locator('.toast--error .toast__action').last().click();
    const success = await toastOf(page, 'success');
    await holdAndShoot(page, env, 'success', `success-${lang}`);

    await control('setBreakOnVerify', true);
    await page.evaluate(() => (location.hash = '#/game/lanterne-des-brumes'));
    await page.waitForSelector('#detail-title');
    await page.getByRole('button', { name: more, exact: true }).click();
    await page.getByRole('menuitem', { name: verify }).click();
    const warning = await toastOf(page, 'warning');
    await holdAndShoot(page, env, 'warning', `warning-${lang}`);

    await control('setOnline', false);
    await page.waitForSelector('.offline');
    await control('setOnline', true);
    const info = await toastOf(page, 'info');
    await holdAndShoot(page, env, 'info', `info-${lang}`);

    for (const [tone, toast] of Object.entries({ error, success, warning, info })) {
      assert.equal(toast.border, TONES[tone], `${tone} border`);
      assert.equal(toast.icon, TONES[tone], `${tone} icon`);
      if (toast.action) assert.ok(toast.share >= 0.6, `${tone}: the message takes ${Math.round(toast.share * 100)}% of the toast`);
    }
    assert.ok(error.action && success.action && warning.action, 'the error, success and warning toasts offer an action');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });
}

suite.test('titles, badges and counters are drawn in the display font at 500, 600 and 700, in Latin and Latin Extended', async (env) => {
  const page = await openPage(env, { lang: 'fr', hash: '#/games' });
  await page.waitForSelector('.grid a.poster');
  await page.evaluate(() => {
    for (const weight of [500, 600, 700]) {
      for (const [i, text] of ['Jeux vidéo', 'Łódź Ővár'].entries()) {
        const probe = document.createElement('span');
        probe.id = `probe-${weight}-${i}`;
        probe.textContent = text;
        probe.style.setProperty('font-family', 'var(--kv-font-display)');
        probe.style.setProperty('font-weight', String(weight));
        document.querySelector('.screen__head').append(probe);
      }
    }
  });
  await frames(page, 2);
  await page.evaluate(() => document.fonts.ready);
  await frames(page, 2);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const drawnIn = async (selector) => {
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    assert.ok(nodeId, `no ${selector}`);
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts.map((f) => f.postScriptName).sort().join(', ');
  };
  const FACE = { 500: 'ChakraPetch-Medium', 600: 'ChakraPetch-SemiBold', 700: 'ChakraPetch-Bold' };
  const expected = [
    ['.screen__title', FACE[600]],
    ['.poster__title', FACE[600]],
    ['.badge', FACE[600]],
    ['.poster-fallback__title', FACE[700]],
    ['.live-online__count', FACE[600]],
    // The Latin letters at each weight; the Latin Extended ones from the one file that covers the three weights.
    ...[500, 600, 700].flatMap((w) => [
      [`#probe-${w}-0`, FACE[w]],
      [`#probe-${w}-1`, [...new Set([FACE[w], FACE[600]])].sort().join(', ')],
    ]),
  ];
  for (const [selector, face] of expected) assert.equal(await drawnIn(selector), face, selector);
  assert.deepEqual(page.errors, []);
  await page.closeAll();
});

suite.test('back on the 5,000 games grid scrolled to 3,200 px, the page is where it was, on the same cards', async (env) => {
  const page = await openPage({ ...env, base: env.large }, { lang: 'fr', hash: '#/games' });
  await page.waitForSelector('.grid a.poster');
  // The grid draws more cards as its end comes near; the offset is reached once enough are drawn.
  for (let n = 0; (await page.evaluate(() => scrollY)) < 3200; n += 1) {
    assert.ok(n < 200, 'the grid never grew to 3,200 px');
    await page.evaluate(() => scrollTo({ top: 3200, behavior: 'instant' }));
    await frames(page, 2);
  }
  await still(page);
  const place = () =>
    page.evaluate(() => ({
      top: scrollY,
      first: [...document.querySelectorAll('.grid a.poster')].find((a) => a.getBoundingClientRect().top >= 64)?.getAttribute('href'),
    }));
  const before = await place();
  assert.equal(before.top, 3200);
  await page.click(`.grid a[href="${before.first}"]`);
  await page.waitForSelector('#detail-title');
  await page.goBack();
  await page.waitForSelector('.grid a.poster');
  await still(page);
  assert.deepEqual(await place(), before);
  assert.deepEqual(page.errors, []);
  await page.closeAll();
});

suite.test('downloads: the running task of a game without a banner has a 160px art column, with a banner 320px, and the queue shows at 1280×800', async (env) => {
  const page = await openPage(env, { lang: 'fr', hash: '#/game/duel-a-midi' });
  const control = await sim(page);
  await control('setSpeed', 0.02);
  await page.click('[data-action="install"]');
  await page.waitForSelector('.game-head__actions .btn--progress[data-state="downloading"]');
  await page.evaluate(() => (location.hash = '#/game/jardin-de-verre'));
  await page.click('[data-action="install"]');
  await page.waitForSelector('.game-head__actions .btn--progress[data-state="queued"]');
  await page.evaluate(() => (location.hash = '#/downloads'));
  await page.waitForSelector('.dl-card');
  await page.evaluate(() => document.fonts.ready);
  await still(page);
  const measure = () =>
    page.evaluate(() => ({
      art: document.querySelector('.dl-card__art').getBoundingClientRect().width,
      queue: document.querySelector('#dl-queue')?.getBoundingClientRect().top ?? null,
    }));
  const poster = await measure();
  assert.equal(poster.art, 160);
  assert.ok(poster.queue !== null && poster.queue < 800 - 60, `the queue's heading is at ${poster.queue}px`);
  await page.screenshot({ path: join(env.artifacts, 'looks-downloads-poster.png') });
  // Cancelled, the game with a banner behind it becomes the running task.
  await page.locator('.dl-card').getByRole('button', { name: 'Annuler le téléchargement' }).click();
  await page.waitForSelector('.dl-card a[href="#/game/jardin-de-verre"]');
  assert.equal((await measure()).art, 320);
  assert.deepEqual(page.errors, []);
  await page.closeAll();
});

/** Whether the search box's placeholder fits in its input, and whether the key hint shows. */
const searchFits = (page) =>
  page.evaluate(() => {
    const input = document.querySelector('.search__input');
    const style = getComputedStyle(input);
    const context = document.createElement('canvas').getContext('2d');
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const hint = document.querySelector('.search__hint');
    return { need: Math.ceil(context.measureText(input.placeholder).width), room, hint: !!hint && hint.getBoundingClientRect().width > 0 };
  });

for (const lang of ['fr', 'en']) {
  suite.test(`${lang}: from 1440px the search box shows its whole placeholder beside the key hint, also while offline`, async (env) => {
    for (const width of [1440, 1600, 1920, 2560]) {
      const page = await openPage(env, { lang, viewport: { width, height: 900 }, hash: '#/games' });
      await page.waitForSelector('.grid a.poster');
      await page.evaluate(() => document.fonts.ready);
      const online = await searchFits(page);
      assert.ok(online.need <= online.room, `${width}px: the placeholder needs ${online.need}px, has ${online.room}px`);
      assert.ok(online.hint, `${width}px: the key hint shows`);
      if (width === 1440) {
        await (await sim(page))('setOnline', false);
        await page.waitForSelector('.offline');
        const offline = await searchFits(page);
        assert.ok(offline.need <= offline.room, `${width}px offline: the placeholder needs ${offline.need}px, has ${offline.room}px`);
      }
      await page.closeAll();
    }
  });

  suite.test(`${lang} 960x600: the poster veils show whole state lines and bylines, the news popover's heading keeps one line`, async (env) => {
    const page = await openPage(env, { lang, viewport: { width: 960, height: 600 }, hash: '#/games' });
    await page.waitForSelector('.grid a.poster');
    await page.evaluate(() => document.fonts.ready);
    const cut = () =>
      page.$$eval('.poster__state, .poster__byline', (lines) =>
        lines.filter((e) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1).map((e) => e.textContent),
      );
    assert.deepEqual(await cut(), []);
    await page.evaluate(() => (location.hash = '#/'));
    await page.waitForSelector('.rows .poster');
    assert.deepEqual(await cut(), []);
    await page.click('.news-bell__button');
    const heading = await page.locator('.news-popover__head .popover__title').evaluate((e) => e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight));
    assert.ok(heading < 1.5, `the heading takes ${heading.toFixed(2)} lines`);
    await page.closeAll();
  });
}

suite.test("a task's cancel button is the ghost danger one beside the quiet pause, and the game screen's sections are spaced", async (env) => {
  const page = await openPage(env, { lang: 'fr', hash: '#/game/jardin-de-verre' });
  const control = await sim(page);
  await control('setSpeed', 0.05);
  await page.click('[data-action="install"]');
  await page.evaluate(() => (location.hash = '#/downloads'));
  await page.waitForSelector('.dl-card .btn--danger');
  const cancel = await page.locator('.dl-card .btn--danger').evaluate((e) => ({ background: getComputedStyle(e).backgroundColor, colour: getComputedStyle(e).color }));
  assert.deepEqual(cancel, { background: 'rgba(0, 0, 0, 0)', colour: 'rgb(255, 84, 112)' });

  await page.evaluate(() => (location.hash = '#/game/lanterne-des-brumes'));
  await page.waitForSelector('#detail-shots');
  const gaps = await page.$$eval('.game-body__main > section', (sections) =>
    sections.slice(1).map((s, i) => Math.round(s.getBoundingClientRect().top - sections[i].getBoundingClientRect().bottom)),
  );
  assert.ok(gaps.length >= 2 && gaps.every((g) => g >= 24), `gaps between the sections: ${gaps}`);
  assert.deepEqual(page.errors, []);
  await page.closeAll();
});
