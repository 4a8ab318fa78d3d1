// The shared elements in the gallery page: their states, keyboard handling,
// roving focus, and the controller module driving them.
import { axeProblems, unnamedControls } from './a11y.mjs';
import { assert, FAKE_GAMEPAD, focused, frames, newContext, pressWith, Suite } from './harness.mjs';

export const suite = new Suite('elements');

async function gallery(env, options = {}) {
  const context = await newContext(env, {
    viewport: options.viewport ?? { width: 1280, height: 800 },
    reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
    locale: 'fr-FR',
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (options.pad) await page.addInitScript(options.pad);
  await page.goto(env.gallery);
  await page.waitForSelector('[data-testid="grid"]');
  page.errors = errors;
  page.closeAll = () => context.close();
  return page;
}

const log = (page) => page.evaluate(() => window.__log);

suite.test('icons are 27 hidden, unfocusable 24×24 line drawings', async (env) => {
  const page = await gallery(env);
  const icons = await page.$$eval('[data-testid="icons"] svg', (svgs) =>
    svgs.map((s) => [s.getAttribute('viewBox'), s.getAttribute('aria-hidden'), s.getAttribute('focusable'), s.getAttribute('fill'), s.childElementCount > 0, s.getBoundingClientRect().width]),
  );
  assert.equal(icons.length, 27);
  for (const icon of icons) assert.deepEqual(icon, ['0 0 24 24', 'true', 'false', 'none', true, 20]);
  await page.closeAll();
});

suite.test('progress bars report rounded percentages, or no value when indeterminate', async (env) => {
  const page = await gallery(env);
  const bars = await page.$$eval('[data-testid="progress"] [role="progressbar"]', (els) =>
    els.map((e) => [e.getAttribute('aria-valuenow'), e.classList.contains('progress--indeterminate'), e.getAttribute('aria-valuemax')]),
  );
  assert.deepEqual(bars, [
    [null, true, '100'],
    ['46', false, '100'],
    ['100', false, '100'],
  ]);
  await page.closeAll();
});

suite.test('switch, drop-down list and field carry their states and references', async (env) => {
  const page = await gallery(env);
  const sw = page.getByRole('switch', { name: 'Mises à jour auto' });
  assert.equal(await sw.getAttribute('aria-checked'), 'false');
  assert.equal(await sw.getAttribute('aria-describedby'), 'sw-hint');
  await sw.click();
  assert.equal(await sw.getAttribute('aria-checked'), 'true');
  await page.selectOption('#sel', 'c');
  const field = await page.$eval('#nick', (e) => [e.getAttribute('aria-describedby'), e.getAttribute('aria-invalid'), e.closest('.field').classList.contains('has-error')]);
  assert.deepEqual(field, ['nick-hint nick-error', 'true', true]);
  assert.deepEqual(await log(page), ['switch:true', 'select:c']);
  await page.closeAll();
});

suite.test('a dialog closes by Escape and its backdrop through onClose, and gives focus back', async (env) => {
  const page = await gallery(env);
  await page.click('[data-testid="open-dialog"]');
  assert.equal(await page.$eval('dialog[open]', (d) => d.matches(':modal')), true);
  await page.click('[data-testid="in-dialog-a"]');
  assert.equal(await page.$$eval('dialog[open]', (d) => d.length), 1, 'a click on the content keeps it open');
  await page.keyboard.press('Escape');
  await frames(page);
  assert.equal(await page.$$eval('dialog[open]', (d) => d.length), 0);
  assert.equal(await focused(page), 'Ouvrir la boîte');
  await page.click('[data-testid="open-dialog"]');
  await page.mouse.click(5, 5);
  await frames(page);
  assert.equal(await page.$$eval('dialog[open]', (d) => d.length), 0, 'a click on the backdrop closes it');
  assert.deepEqual(await log(page), ['dialog:close', 'dialog:close']);
  await page.closeAll();
});

suite.test('a dialog whose opener left the document does not give focus back to it', async (env) => {
  const page = await gallery(env);
  await page.click('[data-testid="open-dialog"]');
  await page.click('[data-testid="drop-opener"]');
  await page.keyboard.press('Escape');
  await frames(page);
  assert.equal(await page.$$eval('[data-testid="open-dialog"]', (e) => e.length), 0);
  assert.equal(await focused(page), 'body');
  await page.closeAll();
});

suite.test('a confirm dialog cancels with its ghost button and confirms with its danger button', async (env) => {
  const page = await gallery(env);
  await page.click('[data-testid="open-confirm"]');
  const dialog = page.getByRole('dialog', { name: 'Désinstaller ?' });
  assert.equal(await dialog.isVisible(), true);
  assert.equal(await page.$eval('dialog[open] .btn--danger', (b) => b.textContent), 'Désinstaller');
  await page.getByRole('button', { name: 'Annuler' }).click();
  await page.click('[data-testid="open-confirm"]');
  await page.click('dialog[open] .btn--danger');
  assert.deepEqual(await log(page), ['confirm:no', 'confirm:yes']);
  await page.closeAll();
});

suite.test('the menu skips disabled items, wraps, and closes by Escape, Tab, outside press and choice', async (env) => {
  const page = await gallery(env);
  const button = page.getByRole('button', { name: "Plus d'actions" });
  await button.click();
  assert.equal(await button.getAttribute('aria-expanded'), 'true');
  assert.equal(await focused(page), 'Un');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), 'Trois', 'the disabled middle item is skipped');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), 'Un', 'wraps to the first');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(page), 'Trois', 'ArrowUp from the first goes to the last');
  await page.keyboard.press('Home');
  assert.equal(await focused(page), 'Un');
  await page.keyboard.press('Escape');
  assert.equal(await page.$$eval('[role="menu"]', (m) => m.length), 0);
  assert.equal(await focused(page), "Plus d'actions");
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), 'Un', 'ArrowDown on the closed button opens it');
  await page.keyboard.press('Tab');
  assert.equal(await page.$$eval('[role="menu"]', (m) => m.length), 0);
  await button.click();
  await page.mouse.click(5, 5);
  assert.equal(await page.$$eval('[role="menu"]', (m) => m.length), 0);
  await button.click();
  await page.getByRole('menuitem', { name: 'Trois' }).click();
  assert.equal(await focused(page), "Plus d'actions");
  assert.deepEqual(await log(page), ['menu:three']);
  await page.closeAll();
});

suite.test('posters: a picture set by width, and the same fallback for a missing or broken picture', async (env) => {
  const page = await gallery(env);
  await page.waitForSelector('[data-testid="poster-broken"] .poster-fallback');
  const ok = await page.$eval('[data-testid="poster-ok"] img', (img) => [img.getAttribute('srcset'), img.getAttribute('sizes'), img.alt, img.draggable, img.decoding]);
  assert.match(ok[0], / 200w, .* 400w$/);
  assert.deepEqual(ok.slice(1), ['(min-width: 2400px) 288px, (min-width: 1600px) 232px, 180px', '', false, 'async']);
  const colours = await page.$$eval('[data-testid^="poster-"] .poster-fallback', (els) => els.map((e) => e.className));
  assert.equal(colours.length, 2);
  assert.equal(colours[0], colours[1]);
  await page.closeAll();
});

suite.test('a row pages with its arrows, marks its edges, and leaves Shift and end-of-row wheel turns to the page', async (env) => {
  const page = await gallery(env);
  const first = page.locator('section[aria-labelledby="row-first"]');
  const viewport = first.locator('.row__viewport');
  const prev = first.getByRole('button', { name: 'Précédents' });
  const next = first.getByRole('button', { name: 'Suivants' });
  assert.equal(await prev.isDisabled(), true);
  assert.equal(await next.isDisabled(), false);
  assert.equal(await viewport.getAttribute('class'), 'row__viewport has-after');
  assert.equal(await page.locator('section[aria-labelledby="row-second"] .row__paging').count(), 0, 'a row that fits has no arrows');
  await next.click();
  await page.waitForFunction(() => document.querySelector('[aria-labelledby="row-first"] .row__viewport').classList.contains('has-before'));
  assert.equal(await prev.isDisabled(), false);
  // Turns as the row sees them: Shift or Ctrl leave it alone, lines count 32 pixels.
  const turn = (init) =>
    viewport.evaluate((v, i) => {
      v.scrollLeft = 0;
      const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...i });
      v.dispatchEvent(event);
      return [Math.round(v.scrollLeft), event.defaultPrevented];
    }, init);
  assert.deepEqual(await turn({ deltaY: 100, shiftKey: true }), [0, false]);
  assert.deepEqual(await turn({ deltaY: 100, ctrlKey: true }), [0, false]);
  assert.deepEqual(await turn({ deltaY: 40, deltaX: 50 }), [0, false], 'a mostly sideways turn is the browser’s');
  assert.deepEqual(await turn({ deltaY: 100 }), [100, true]);
  assert.deepEqual(await turn({ deltaY: 3, deltaMode: 1 }), [96, true]);
  assert.deepEqual(await turn({ deltaY: -100 }), [0, false], 'going back at the start scrolls the page');
  const box = await viewport.boundingBox();
  await page.mouse.move(box.x + 100, box.y + box.height / 2);
  await viewport.evaluate((v) => (v.scrollLeft = v.scrollWidth));
  await frames(page);
  const pageBefore = await page.evaluate(() => scrollY);
  await page.mouse.wheel(0, 120);
  await page.waitForFunction((y) => scrollY > y, pageBefore);
  await page.closeAll();
});

suite.test('roving focus: one tab stop per row, arrows along it, up and down between rows and grid lines', async (env) => {
  const page = await gallery(env);
  assert.deepEqual(
    await page.$$eval('[aria-labelledby="row-first"] [data-nav-item]', (items) => items.map((i) => i.tabIndex).filter((t) => t === 0).length),
    1,
  );
  await page.focus('[aria-label="a1"]');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(page), 'a3');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), 'b1', 'ArrowDown goes to the next row’s active item');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(page), 'a3', 'and back to the item that was active there');
  await page.keyboard.press('End');
  assert.equal(await focused(page), 'a12');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(page), 'a12', 'ArrowRight on the last item stays');
  await page.keyboard.press('Home');
  assert.equal(await focused(page), 'a1');
  // The grid: lines of equal top offsets.
  const perLine = await page.$$eval('[data-testid="grid"] [data-nav-item]', (items) => items.filter((i) => i.offsetTop === items[0].offsetTop).length);
  assert.ok(perLine > 1 && perLine < 14, `per line ${perLine}`);
  await page.focus('[aria-label="g2"]');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(page), 'g2', 'ArrowUp on the first line moves nothing');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), `g${2 + perLine}`);
  const lastLineStart = Math.floor(13 / perLine) * perLine + 1;
  if (lastLineStart > 1 && (13 % perLine) + 1 < perLine) {
    await page.focus(`[aria-label="g${lastLineStart - 1}"]`);
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'g14', 'down past the end goes to the last item');
  }
  assert.equal(await page.$eval('[aria-label="g1"]', (e) => e.tabIndex), -1, 'the grid keeps one tab stop');
  await page.closeAll();
});

suite.test('the controller moves focus, changes lists and ranges, and presses with A', async (env) => {
  const page = await gallery(env, { pad: FAKE_GAMEPAD });
  await page.bringToFront();
  const press = pressWith(page);
  await page.evaluate(() => window.__pad.connect());
  await press([13]);
  assert.equal(await focused(page), 'Jeux', 'the first press focuses the first target of the main area');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('kv-pad')), true);
  await page.focus('#sw');
  await press([0]);
  await page.focus('#sel');
  await press([15]);
  await press([14]);
  await press([14]);
  await page.focus('input[type="range"]');
  await press([15]);
  assert.deepEqual(await log(page), ['switch:true', 'select:c', 'select:b', 'select:a', 'range:6']);
  // Stick dead zone: (0.5, 0.5) nothing, (0.6, 0.6) down.
  await page.focus('[aria-label="a2"]');
  await press([], [0.5, 0.5, 0, 0]);
  assert.equal(await focused(page), 'a2');
  await press([], [0.6, 0.6, 0, 0]);
  assert.equal(await focused(page), 'b1', 'down from a row goes to the next row’s active item');
  await page.mouse.move(10, 10);
  await page.mouse.move(20, 20);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('kv-pad')), false, 'the pointer hides the rings');
  await page.closeAll();
});

suite.test('with a dialog open the controller stays inside it, ignores the shoulders, and B closes it', async (env) => {
  const page = await gallery(env, { pad: FAKE_GAMEPAD });
  const press = pressWith(page);
  await page.evaluate(() => window.__pad.connect());
  await page.click('[data-testid="open-dialog"]');
  await page.focus('[data-testid="in-dialog-a"]');
  await press([5]);
  await press([9]);
  assert.equal(await focused(page), 'Premier');
  await press([15]);
  await press([13]);
  await press([13]);
  await press([13]);
  const inside = await page.evaluate(() => document.activeElement.closest('dialog') !== null);
  assert.equal(inside, true);
  await press([1]);
  assert.equal(await page.$$eval('dialog[open]', (d) => d.length), 0);
  assert.equal(await focused(page), 'Ouvrir la boîte');
  assert.deepEqual(await log(page), ['dialog:close']);
  await page.closeAll();
});

suite.test('the controller: triggers cycle the tab group, B closes an open menu and stays, Up on a first grid line stays', async (env) => {
  const page = await gallery(env, { pad: FAKE_GAMEPAD });
  const press = pressWith(page);
  await page.evaluate(() => window.__pad.connect());
  await press([7]);
  await press([7]);
  await press([6]);
  await press([6]);
  await press([6]);
  assert.deepEqual(await log(page), ['chip:puzzle', 'chip:action', 'chip:puzzle', 'chip:all', 'chip:calme']);
  assert.equal(await focused(page), 'calme');
  await page.getByRole('button', { name: "Plus d'actions" }).click();
  assert.equal(await focused(page), 'Un');
  const hash = await page.evaluate(() => location.hash);
  await press([1]);
  assert.equal(await page.$$eval('[role="menu"]', (m) => m.length), 0);
  assert.equal(await focused(page), "Plus d'actions");
  assert.equal(await page.evaluate(() => location.hash), hash, 'B closed the menu and did not go back');
  await page.focus('[aria-label="g2"]');
  await press([12]);
  assert.equal(await focused(page), 'g2');
  await page.click('#sw-off', { force: true });
  assert.equal(await page.getAttribute('#sw-off', 'aria-checked'), 'false');
  await page.closeAll();
});

suite.test('the right stick scrolls the page outside its dead zone', async (env) => {
  const page = await gallery(env, { pad: FAKE_GAMEPAD });
  await page.evaluate(() => window.__pad.connect());
  await page.evaluate(() => window.__pad.set([], [0, 0, 0, 1]));
  await frames(page, 10);
  await page.evaluate(() => window.__pad.set([], [0, 0, 0, 0]));
  const down = await page.evaluate(() => scrollY);
  assert.ok(down >= 22 * 5, `scrolled ${down}`);
  await page.evaluate(() => window.__pad.set([], [0, 0, 0, -0.2]));
  await frames(page, 5);
  assert.equal(await page.evaluate(() => scrollY), down, 'a push of -0.2 does nothing');
  await page.evaluate(() => window.__pad.set([], [0, 0, 0, -1]));
  await frames(page, 3);
  assert.ok((await page.evaluate(() => scrollY)) < down);
  await page.closeAll();
});

suite.test('reduced motion: dialogs show at once and posters do not scale on hover', async (env) => {
  const page = await gallery(env, { reducedMotion: true });
  await page.click('[data-testid="open-dialog"]');
  const animation = await page.$eval('dialog[open]', (d) => getComputedStyle(d).animationDuration);
  assert.ok(['0s', '1e-06s', '0.000001s'].includes(animation), animation);
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--kv-base').trim()), '0s');
  await page.keyboard.press('Escape');
  await page.hover('[aria-label="g1"]');
  assert.equal(await page.$eval('[aria-label="g1"] .poster__frame', (f) => getComputedStyle(f).transform), 'none');
  await page.closeAll();
});

suite.test('every element is named and axe finds no serious issue', async (env) => {
  const page = await gallery(env);
  assert.deepEqual(await unnamedControls(page), []);
  assert.deepEqual(await axeProblems(page), []);
  await page.getByRole('button', { name: "Plus d'actions" }).click();
  assert.deepEqual(await axeProblems(page), []);
  await page.keyboard.press('Escape');
  await page.click('[data-testid="open-confirm"]');
  assert.deepEqual(await axeProblems(page), []);
  assert.deepEqual(page.errors, []);
  await page.closeAll();
});
