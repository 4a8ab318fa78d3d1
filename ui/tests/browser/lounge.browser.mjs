// The players' lounge and its profile on the simulation, in both languages,
// by mouse, keyboard and controller: a nickname with its refusals, posting
// with the cool-down, reporting, blocking and unblocking.
import { join } from 'node:path';
import { axeProblems } from './a11y.mjs';
import { assert, openPage, pressWith, Suite } from './harness.mjs';

export const suite = new Suite('lounge');

const TEXT = {
  fr: {
    open: 'Ouvrir le salon',
    choose: 'Choisir un pseudonyme',
    label: 'Pseudonyme',
    save: 'Enregistrer',
    saved: 'Pseudonyme enregistré.',
    rateLimited: "Trop d'envois en peu de temps. Réessayez un peu plus tard.",
    send: 'Envoyer',
    sent: 'Message envoyé.',
    wait: /^Patientez (\d+) s avant le prochain message\.$/,
    report: (a) => `Signaler le message de ${a}`,
    reportSend: 'Envoyer le signalement',
    reported: 'Message signalé.',
    block: 'Bloquer ce joueur',
    blocked: (a) => `${a} est bloqué : vous ne verrez plus ses messages.`,
    unblock: 'Débloquer',
    noBlocks: "Vous n'avez bloqué personne.",
    suspended: /^Profil suspendu/,
  },
  en: {
    open: 'Open the lounge',
    choose: 'Choose a nickname',
    label: 'Nickname',
    save: 'Save',
    saved: 'Nickname saved.',
    rateLimited: 'Too many submissions in a short time. Please try again later.',
    send: 'Send',
    sent: 'Message sent.',
    wait: /^Wait (\d+) s before the next message\.$/,
    report: (a) => `Report the message from ${a}`,
    reportSend: 'Send report',
    reported: 'Message reported.',
    block: 'Block this player',
    blocked: (a) => `${a} is blocked: you will no longer see their messages.`,
    unblock: 'Unblock',
    noBlocks: 'You have not blocked anyone.',
    suspended: /^Profile suspended/,
  },
};

const hasToast = (page, text) =>
  page.waitForFunction((t) => [...document.querySelectorAll('.toast__message')].some((e) => e.textContent === t), text);

async function saveName(page, name) {
  await page.fill('#profile-name', name);
  await page.keyboard.press('Enter');
}

for (const lang of ['fr', 'en']) {
  const x = TEXT[lang];

  suite.test(`${lang}: choose a nickname, post, report and block`, async (env) => {
    const page = await openPage(env, { lang, pad: true });
    await page.evaluate(() => window.__pad.connect());
    const press = pressWith(page);
    await page.getByRole('button', { name: x.open }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.locator('.chat__list').waitFor();
    await page.screenshot({ path: join(env.artifacts, `lounge-${lang}.png`) });
    const problems = await axeProblems(page);
    assert.deepEqual(problems, [], JSON.stringify(problems));

    // Without a nickname, the composer leads to the profile section of the settings.
    await dialog.getByRole('button', { name: x.choose }).click();
    await page.waitForFunction(() => location.hash === '#/settings');
    await page.waitForSelector('#profile-name');
    assert.equal(await page.locator('dialog[open]').count(), 0);

    // Keyboard: save a nickname, rename it once, then a second rename comes too soon.
    await saveName(page, 'Lanterne');
    await hasToast(page, x.saved);
    await saveName(page, 'Veilleur');
    await page.waitForFunction(() => /Veilleur/.test(document.querySelector('.profile__current')?.textContent ?? ''));
    await saveName(page, 'Gardien');
    await page.locator('#settings-profile [role="alert"]').waitFor();
    assert.equal(await page.textContent('#settings-profile [role="alert"]'), x.rateLimited);
    await page.screenshot({ path: join(env.artifacts, `lounge-profile-${lang}.png`) });

    // Keyboard: the first template needs a game; the next one does not. Post it; the cool-down of the reply starts.
    await page.getByRole('button', { name: x.open }).click();
    await dialog.locator('.chat__list').waitFor();
    assert.equal(await dialog.getByRole('button', { name: x.send, exact: true }).isDisabled(), true);
    await dialog.locator('#chat-template').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await dialog.getByRole('button', { name: x.send, exact: true }).isDisabled(), false);
    await dialog.getByRole('button', { name: x.send, exact: true }).focus();
    await page.keyboard.press('Enter');
    await hasToast(page, x.sent);
    const wait = await dialog.locator('.chat__wait').textContent();
    assert.match(wait, x.wait);
    assert.ok(Number(x.wait.exec(wait)[1]) <= 20);
    assert.equal(await dialog.getByRole('button', { name: x.send, exact: true }).isDisabled(), true);
    await dialog.locator('.chat__msg.is-mine').first().waitFor();

    // Mouse: report a message of Mirabelle.
    await dialog.getByRole('button', { name: x.report('Mirabelle') }).click();
    await dialog.getByRole('button', { name: x.reportSend }).click();
    await hasToast(page, x.reported);

    // Controller: block her; her messages leave the log.
    const block = dialog.locator('.chat__msg', { hasText: 'Mirabelle' }).getByRole('button', { name: x.block });
    await block.first().focus();
    await press([0]);
    await hasToast(page, x.blocked('Mirabelle'));
    await page.waitForFunction(() => ![...document.querySelectorAll('.chat__author')].some((e) => e.textContent === 'Mirabelle'));

    // Controller: back closes the lounge.
    await press([1]);
    assert.equal(await page.locator('dialog[open]').count(), 0);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${lang}: the blocked list in the settings, and a suspended profile`, async (env) => {
    const page = await openPage(env, { lang });
    await page.getByRole('button', { name: x.open }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.locator('.chat__list').waitFor();
    await dialog.locator('.chat__msg', { hasText: 'Mirabelle' }).getByRole('button', { name: x.block }).first().click();
    await hasToast(page, x.blocked('Mirabelle'));
    await page.keyboard.press('Escape');
    await page.click('[data-section="settings"]');
    const item = page.locator('.profile__block', { hasText: 'Mirabelle' });
    await item.waitFor();
    await item.getByRole('button', { name: x.unblock }).click();
    await page.getByText(x.noBlocks).waitFor();

    // A suspended profile shows its note and no form, here and in the lounge.
    await saveName(page, 'Lanterne');
    await hasToast(page, x.saved);
    await page.evaluate(() => window.korvendilMock.sanctionProfile('suspended'));
    await page.click('[data-section="home"]');
    await page.click('[data-section="settings"]');
    await page.locator('#settings-profile .note--warning').waitFor();
    assert.match(await page.textContent('#settings-profile .note--warning'), x.suspended);
    assert.equal(await page.locator('#profile-name').count(), 0);
    await page.getByRole('button', { name: x.open }).click();
    await page.locator('dialog[open] .chat__compose .note--warning').waitFor();
    assert.equal(await page.locator('dialog[open]').getByRole('button', { name: x.send, exact: true }).count(), 0);

    // The lounge closes itself when presence goes away.
    await page.evaluate(() => window.korvendilMock.setOnline(false));
    await page.waitForFunction(() => !document.querySelector('dialog[open]'));
    await page.closeAll();
  });
}
