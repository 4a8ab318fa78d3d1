// The application frame on the simulation: layout in both languages and
// sizes, the top bar's elements, keyboard focus order and the controller.
import { join } from 'node:path';
import { axeProblems, unnamedControls } from './a11y.mjs';
import { assert, FAKE_GAMEPAD, focused, frames, openPage, pressWith, Suite } from './harness.mjs';

export const suite = new Suite('frame');

const SIZES = [
  { width: 960, height: 600 },
  { width: 1280, height: 800 },
];

for (const lang of ['fr', 'en']) {
  for (const viewport of SIZES) {
    suite.test(`lays out in ${lang} at ${viewport.width}×${viewport.height} without overflow`, async (env) => {
      const page = await openPage(env, { lang, viewport });
      await page.waitForSelector('.news-bell');
      await page.evaluate(() => document.fonts.ready);
      const layout = await page.evaluate(() => {
        const bar = document.querySelector('.topbar').getBoundingClientRect();
        const inside = [...document.querySelectorAll('.topbar a, .topbar button, .topbar input')]
          .filter((e) => e.getBoundingClientRect().width > 0)
          .every((e) => {
            const r = e.getBoundingClientRect();
            return r.left >= 0 && r.right <= innerWidth + 0.5 && r.top >= bar.top - 0.5 && r.bottom <= bar.bottom + 0.5;
          });
        return {
          lang: document.documentElement.lang,
          overflow: document.documentElement.scrollWidth > innerWidth,
          barHeight: Math.round(bar.height),
          inside,
          current: document.querySelector('[aria-current="page"]')?.getAttribute('data-section'),
          sections: [...document.querySelectorAll('[data-pad-sections] a')].map((a) => a.getAttribute('data-section')),
        };
      });
      assert.deepEqual(layout, {
        lang,
        overflow: false,
        barHeight: 64,
        inside: true,
        current: 'home',
        sections: ['home', 'games', 'library', 'downloads', 'settings'],
      });
      await page.screenshot({ path: join(env.artifacts, `frame-${lang}-${viewport.width}x${viewport.height}.png`) });
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    });
  }
}

suite.test('the store edition has no downloads section', async (env) => {
  const page = await openPage(env, { query: { edition: 'store' } });
  await page.waitForFunction(() => document.querySelectorAll('[data-pad-sections] a').length === 4);
  assert.equal(await page.$$eval('[data-section="downloads"]', (e) => e.length), 0);
  await page.closeAll();
});

suite.test('keyboard focus order: skip link, logo, sections, status elements, search', async (env) => {
  const page = await openPage(env);
  await page.waitForSelector('.news-bell');
  const order = [];
  for (let i = 0; i < 10; i++) {
    await page.keyboard.press('Tab');
    order.push(await focused(page));
  }
  assert.deepEqual(order, [
    'Aller au contenu',
    'KORVENDIL',
    'home',
    'games',
    'library',
    'downloads',
    'settings',
    'Ouvrir le salon',
    'Actualités, 3 non lues',
    'Rechercher un jeu',
  ]);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'downloads');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#/downloads');
  assert.equal(await focused(page), 'main', 'a new screen takes the focus to the main area');
  assert.equal(await page.getAttribute('[data-section="downloads"]', 'aria-current'), 'page');
  await page.closeAll();
});

suite.test('the skip link shows when focused and moves focus to the main area without a jump', async (env) => {
  const page = await openPage(env);
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => Math.round(document.querySelector('.skip-link').getBoundingClientRect().top) === 12);
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'main');
  assert.equal(await page.evaluate(() => location.hash), '#/');
  await page.closeAll();
});

suite.test('search: Ctrl+K focuses, typing leaves one history entry, Escape clears then leaves', async (env) => {
  const page = await openPage(env);
  const length = await page.evaluate(() => history.length);
  await page.keyboard.press('Control+k');
  assert.equal(await focused(page), 'Rechercher un jeu');
  await page.keyboard.type('ph');
  await page.waitForFunction(() => location.hash === '#/games?q=ph');
  assert.equal(await page.evaluate(() => history.length), length + 1);
  assert.equal(await page.$eval('[role="search"]', (s) => s.classList.contains('has-value')), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue('[role="search"] input'), '');
  assert.equal(await focused(page), 'Rechercher un jeu', 'the first Escape keeps the focus');
  await page.keyboard.press('Escape');
  assert.notEqual(await focused(page), 'Rechercher un jeu');
  await page.goBack();
  await page.waitForFunction(() => location.hash === '#/' || location.hash === '');
  await page.keyboard.press('/');
  assert.equal(await focused(page), 'Rechercher un jeu', '"/" focuses the box');
  await page.keyboard.type('a/b');
  assert.equal(await page.inputValue('[role="search"] input'), 'a/b', '"/" inside a text field is typed');
  await page.closeAll();
});

suite.test('news bell: count, popover, mark all read, Escape gives focus back', async (env) => {
  const page = await openPage(env);
  const bell = page.locator('.news-bell__button');
  await bell.waitFor();
  assert.equal(await page.textContent('.news-bell__count'), '3');
  assert.equal(await bell.getAttribute('class'), 'icon-btn news-bell__button has-unread');
  await bell.click();
  const popover = page.getByRole('dialog', { name: 'Dernières actualités' });
  assert.equal(await popover.isVisible(), true);
  assert.ok((await popover.locator('.news-popover__item').count()) <= 5);
  await page.keyboard.press('Escape');
  assert.equal(await popover.count(), 0);
  assert.equal(await focused(page), 'Actualités, 3 non lues');
  await bell.click();
  await page.getByRole('button', { name: 'Tout marquer comme lu' }).click();
  await page.waitForFunction(() => !document.querySelector('.news-bell__count'));
  assert.equal(await page.getByRole('button', { name: 'Tout marquer comme lu' }).isDisabled(), true);
  assert.equal(await bell.getAttribute('aria-label'), 'Actualités');
  await page.getByRole('button', { name: 'Toutes les actualités' }).click();
  await page.waitForFunction(() => location.hash === '#/news');
  assert.equal(await popover.count(), 0);
  await page.closeAll();
});

suite.test('offline: the chip and popover appear, a retry still offline warns', async (env) => {
  const page = await openPage(env);
  await page.waitForFunction(() => window.korvendilMock !== undefined || document.querySelector('.news-bell'));
  await page.waitForFunction(() => window.korvendilMock !== undefined);
  await page.evaluate(() => window.korvendilMock.setOnline(false));
  const chip = page.locator('.offline__chip');
  await chip.waitFor();
  assert.match(await chip.getAttribute('title'), /^Dernière synchronisation /);
  await chip.click();
  const popover = page.getByRole('dialog', { name: 'Hors connexion' });
  assert.equal(await popover.isVisible(), true);
  await page.mouse.click(400, 500);
  assert.equal(await popover.count(), 0, 'a press outside closes the popover');
  await page.getByRole('button', { name: 'Réessayer' }).first().click();
  await page.waitForSelector('.toast--warning');
  assert.equal(await page.textContent('.toast--warning .toast__message'), 'Toujours hors connexion.');
  await page.click('.toast--warning .toast__close');
  assert.equal(await page.locator('.toast--warning').count(), 0);
  await page.evaluate(() => window.korvendilMock.setOnline(true));
  await page.waitForSelector('.offline', { state: 'detached' });
  await page.closeAll();
});

suite.test('the update banner comes when an update is ready and "Later" dismisses it', async (env) => {
  const page = await openPage(env);
  await page.waitForFunction(() => window.korvendilMock !== undefined);
  await page.evaluate(() => {
    window.korvendilMock.setSpeed(12);
    window.korvendilMock.publishLauncherUpdate();
  });
  const banner = page.locator('.update-banner');
  await banner.waitFor();
  assert.equal(await banner.getAttribute('role'), 'status');
  assert.match(await banner.textContent(), /1\.1\.0/);
  await page.getByRole('button', { name: 'Plus tard' }).click();
  assert.equal(await banner.count(), 0);
  await page.closeAll();
});

suite.test('scroll: back restores the offset, a new screen starts at the top with focus on the main area', async (env) => {
  const page = await openPage(env, { viewport: { width: 1280, height: 600 } });
  // Something to scroll on every screen: a tall block after the screens.
  await page.evaluate(() => {
    const tall = document.createElement('div');
    tall.className = 'test-tall';
    tall.style.height = '3000px';
    document.getElementById('main').append(tall);
  });
  await page.evaluate(() => scrollTo({ top: 700, behavior: 'instant' }));
  await frames(page, 3);
  await page.click('[data-section="library"]');
  await page.waitForFunction(() => location.hash === '#/library');
  assert.equal(await page.evaluate(() => scrollY), 0);
  assert.equal(await focused(page), 'main');
  await page.evaluate(() => scrollTo({ top: 300, behavior: 'instant' }));
  await frames(page, 3);
  await page.goBack();
  await page.waitForFunction(() => location.hash === '#/');
  await frames(page, 2);
  assert.equal(await page.evaluate(() => scrollY), 700);
  await page.goForward();
  await page.waitForFunction(() => location.hash === '#/library');
  await frames(page, 2);
  assert.equal(await page.evaluate(() => scrollY), 300);
  await page.closeAll();
});

suite.test('controller: shoulders cycle the sections, Start opens the settings, Y the search', async (env) => {
  const page = await openPage(env, { pad: FAKE_GAMEPAD });
  const press = pressWith(page);
  await page.evaluate(() => window.__pad.connect());
  await press([5]);
  await page.waitForFunction(() => location.hash.startsWith('#/games'));
  assert.equal(await focused(page), 'games');
  await press([4]);
  await page.waitForFunction(() => location.hash === '#/');
  await press([4]);
  await page.waitForFunction(() => location.hash === '#/settings');
  await press([9]);
  assert.equal(await page.evaluate(() => location.hash), '#/settings');
  await page.evaluate(() => (location.hash = '#/game/vieux-phare'));
  await page.waitForFunction(() => !document.querySelector('[aria-current="page"]'));
  await press([5]);
  await page.waitForFunction(() => location.hash === '#/');
  await page.evaluate(() => (location.hash = '#/game/vieux-phare'));
  await page.waitForFunction(() => !document.querySelector('[aria-current="page"]'));
  await press([4]);
  await page.waitForFunction(() => location.hash === '#/downloads');
  await press([3]);
  assert.equal(await focused(page), 'Rechercher un jeu');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('kv-pad')), true);
  await page.closeAll();
});

suite.test('controller: B clears the search, then leaves it, then goes back', async (env) => {
  const page = await openPage(env, { pad: FAKE_GAMEPAD });
  const press = pressWith(page);
  await page.evaluate(() => window.__pad.connect());
  await page.click('[data-section="library"]');
  await page.waitForFunction(() => location.hash === '#/library');
  await page.focus('[role="search"] input');
  await page.keyboard.type('x');
  await page.waitForFunction(() => location.hash === '#/games?q=x');
  await press([1]);
  assert.equal(await page.inputValue('[role="search"] input'), '');
  assert.equal(await focused(page), 'Rechercher un jeu');
  await press([1]);
  assert.equal(await focused(page), 'body');
  const before = await page.evaluate(() => location.hash);
  await press([1]);
  await page.waitForFunction((h) => location.hash !== h, before);
  assert.equal(await page.evaluate(() => location.hash), '#/library');
  await page.closeAll();
});

suite.test('controller: a controller connected mid-session works; a press held while unfocused does nothing', async (env) => {
  const page = await openPage(env, { pad: FAKE_GAMEPAD });
  const press = pressWith(page);
  await frames(page, 3);
  await page.evaluate(() => window.__pad.connect());
  await press([13]);
  assert.notEqual(await focused(page), 'body', 'the first direction focuses the first target');
  // Hold A while the page has no input focus, then give it back: nothing, until a new press.
  await page.evaluate(() => {
    window.__realHasFocus = Document.prototype.hasFocus;
    Document.prototype.hasFocus = () => false;
  });
  await page.focus('[data-section="settings"]');
  await page.evaluate(() => window.__pad.set([0]));
  await frames(page, 3);
  await page.evaluate(() => (Document.prototype.hasFocus = window.__realHasFocus));
  await frames(page, 3);
  assert.equal(await page.evaluate(() => location.hash), '#/', 'the held press did nothing');
  await page.evaluate(() => window.__pad.set([]));
  await frames(page, 2);
  await press([0]);
  await page.waitForFunction(() => location.hash === '#/settings');
  await page.closeAll();
});

suite.test('every control of the frame is named and axe finds no serious issue', async (env) => {
  for (const lang of ['fr', 'en']) {
    const page = await openPage(env, { lang });
    await page.waitForSelector('.news-bell');
    assert.deepEqual(await unnamedControls(page), []);
    assert.deepEqual(await axeProblems(page), []);
    await page.click('.news-bell__button');
    assert.deepEqual(await axeProblems(page), []);
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.korvendilMock.setOnline(false));
    await page.click('.offline__chip');
    assert.deepEqual(await unnamedControls(page), []);
    assert.deepEqual(await axeProblems(page), []);
    await page.closeAll();
  }
});
