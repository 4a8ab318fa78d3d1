// The settings screen on the simulation, in both languages, by mouse,
// keyboard and controller: settings kept when read back from the core, a
// library move with its progress, a move that a paused download blocks, and
// a move the core refuses.
import { join } from 'node:path';
import { axeProblems, unnamedControls } from './a11y.mjs';
import { assert, frames, openPage, pressWith, Suite } from './harness.mjs';

export const suite = new Suite('settings');

const TEXT = {
  fr: { title: 'Paramètres', other: 'en', otherTitle: 'Settings', change: 'Changer de dossier', moved: 'La bibliothèque utilise maintenant le nouveau dossier.', busy: 'Une autre opération est en cours. Patientez un instant, puis réessayez.', pause: 'Mettre en pause', home: 'Accueil', blocked: 'Attendez la fin des téléchargements et fermez les jeux pour changer de dossier.' },
  en: { title: 'Settings', other: 'fr', otherTitle: 'Paramètres', change: 'Change folder', moved: 'The library now uses the new folder.', busy: 'Another operation is in progress. Wait a moment, then try again.', pause: 'Pause', home: 'Home', blocked: 'Wait for downloads to finish and close your games to change folders.' },
};

const checked = (page, id) => page.getAttribute(`#${id}`, 'aria-checked');
const libraryPath = (page) => page.textContent('#settings-library .library-path__text');
const toasts = (page) => page.$$eval('.toast__message', (els) => els.map((e) => e.textContent));

for (const lang of ['fr', 'en']) {
  const x = TEXT[lang];

  suite.test(`${lang}: every setting changed by keyboard, mouse and controller is kept after the core's settings are read back`, async (env) => {
    const page = await openPage(env, { lang, hash: '#/settings', pad: true });
    await page.waitForSelector('#settings-language');
    await page.evaluate(() => window.__pad.connect());
    const press = pressWith(page);
    assert.deepEqual(await axeProblems(page), []);
    assert.deepEqual(await unnamedControls(page), []);
    await page.screenshot({ path: join(env.artifacts, `settings-${lang}.png`), fullPage: true });

    // Keyboard: the language list follows the arrow keys, and the page follows the list.
    await page.focus('#settings-lang');
    await page.keyboard.press(lang === 'fr' ? 'ArrowDown' : 'ArrowUp');
    await page.waitForFunction((code) => document.documentElement.lang === code, x.other);
    assert.equal(await page.textContent('h1'), x.otherTitle);
    // Controller: sideways on the focused list steps back to the first language.
    await press([lang === 'fr' ? 14 : 15]);
    await page.waitForFunction((code) => document.documentElement.lang === code, lang);
    assert.equal(await page.inputValue('#settings-lang'), lang);

    // Controller: focus the minimise switch and confirm.
    await page.focus('#settings-minimize');
    await press([0]);
    assert.equal(await checked(page, 'settings-minimize'), 'false');

    // A library move reads the settings back from the core when it ends.
    const before = await libraryPath(page);
    await page.getByRole('button', { name: x.change, exact: true }).first().click();
    const dialog = page.locator('dialog[open]');
    await dialog.waitFor();
    await page.screenshot({ path: join(env.artifacts, `settings-library-confirm-${lang}.png`) });
    assert.equal(await dialog.locator('input[type="checkbox"]').isChecked(), true);
    await dialog.getByRole('button', { name: x.change, exact: true }).click();
    await page.waitForSelector('.library-move [role="progressbar"]');
    await page.waitForFunction(() => Number(document.querySelector('.library-move [role="progressbar"]')?.getAttribute('aria-valuenow') ?? 0) > 0);
    await page.screenshot({ path: join(env.artifacts, `settings-library-moving-${lang}.png`) });
    await page.waitForFunction((text) => [...document.querySelectorAll('.toast__message')].some((e) => e.textContent === text), x.moved);
    assert.equal(await page.$('.library-move'), null);
    assert.notEqual(await libraryPath(page), before);
    assert.equal(await checked(page, 'settings-minimize'), 'false');
    assert.equal(await page.inputValue('#settings-lang'), lang);

    // Mouse: the automatic updates switch; the core acts on it by queueing the pending updates.
    assert.equal(await checked(page, 'settings-auto-update'), 'false');
    await page.click('#settings-auto-update');
    await page.waitForFunction(() => document.getElementById('settings-auto-update')?.getAttribute('aria-checked') === 'true');
    await page.waitForSelector('.nav-pill');
    assert.equal(await checked(page, 'settings-auto-update'), 'true');

    // Leaving the screen and coming back shows the same.
    await page.click('[data-section="home"]');
    await page.click('[data-section="settings"]');
    await page.waitForSelector('#settings-auto-update');
    assert.equal(await checked(page, 'settings-auto-update'), 'true');
    assert.equal(await checked(page, 'settings-minimize'), 'false');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${lang}: a paused download blocks the library change in the page`, async (env) => {
    const page = await openPage(env, { lang, hash: '#/game/jardin-de-verre' });
    await page.click('[data-action="install"]');
    const pause = page.getByRole('button', { name: x.pause, exact: true }).first();
    await pause.waitFor();
    await pause.click();
    await page.waitForSelector('.btn--progress[data-state="paused"]');
    await page.click('[data-section="settings"]');
    await page.waitForSelector('#settings-library');
    await page.getByRole('button', { name: x.change, exact: true }).first().click();
    const dialog = page.locator('dialog[open]');
    await dialog.waitFor();
    assert.equal(await dialog.getByText(x.blocked, { exact: true }).count(), 1);
    assert.equal(await dialog.getByRole('button', { name: x.change, exact: true }).isDisabled(), true);
    await page.closeAll();
  });

  suite.test(`${lang}: a library change that the core refuses is taken back`, async (env) => {
    const page = await openPage(env, { lang, hash: '#/settings' });
    await page.waitForSelector('#settings-library');
    const before = await libraryPath(page);
    await page.waitForFunction(() => window.korvendilMock !== undefined);
    // The core starts work of its own between the page's check and the change.
    await page.evaluate(() => window.korvendilMock.setRefuseNext('set_library_dir', 'busy'));
    await page.getByRole('button', { name: x.change, exact: true }).first().click();
    const dialog = page.locator('dialog[open]');
    await dialog.waitFor();
    const confirm = dialog.getByRole('button', { name: x.change, exact: true });
    assert.equal(await confirm.isDisabled(), false, 'nothing blocks the change in the page');
    await confirm.click();
    await page.waitForFunction((text) => [...document.querySelectorAll('.toast__message')].some((e) => e.textContent === text), x.busy);
    assert.equal(await page.$('.library-move'), null);
    assert.equal(await libraryPath(page), before);
    assert.ok((await toasts(page)).includes(x.busy));
    await page.closeAll();
  });
}

suite.test('fr: diagnostics load on first opening and their copy is reported in place', async (env) => {
  const page = await openPage(env, { hash: '#/settings' });
  await page.waitForSelector('#settings-diagnostics');
  await page.click('#settings-diagnostics summary');
  await page.waitForSelector('.diagnostics__rows');
  const labels = await page.$$eval('.diagnostics__row dt', (els) => els.map((e) => e.textContent));
  assert.deepEqual(labels.slice(0, 3), ['Version', 'Distribution', 'Connexion']);
  // The page's origin gives no clipboard permission here: the refusal shows with the text to select.
  await page.getByRole('button', { name: 'Copier' }).click();
  await page.waitForFunction(() => /copi|copie/.test(document.querySelector('#settings-diagnostics [role="status"]')?.textContent ?? ''));
  const status = await page.textContent('#settings-diagnostics [role="status"]');
  if (status === 'La copie a échoué.') assert.match(await page.inputValue('.diagnostics__copy'), /^KORVENDIL — Diagnostic\nVersion : /);
  else assert.equal(status, 'Diagnostic copié.');
  await frames(page);
  await page.screenshot({ path: join(env.artifacts, 'settings-diagnostics-fr.png'), fullPage: true });
  await page.closeAll();
});
