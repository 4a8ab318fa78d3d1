// Ratings, reviews and feedback on the simulation, in both languages, by
// mouse, keyboard and controller, with the refusals of the simulated service.
import { join } from 'node:path';
import { axeProblems } from './a11y.mjs';
import { assert, frames, openPage, pressWith, Suite } from './harness.mjs';

export const suite = new Suite('community');

const TEXT = {
  fr: {
    saved: 'Note enregistrée : Très bon.',
    needConnection: 'Une connexion est nécessaire pour noter.',
    write: 'Écrire un avis',
    nickname: 'Pseudonyme',
    body: 'Votre avis',
    send: 'Publier',
    reserved: 'Ce pseudonyme est réservé.',
    sent: 'Merci ! Votre avis sera publié après relecture.',
    withdraw: 'Retirer mon avis',
    withdrawConfirm: 'Retirer',
    withdrawn: 'Votre avis a été retiré.',
    reportSend: 'Envoyer le signalement',
    other: 'Autre',
    details: 'Précisions',
    missing: 'Décrivez le problème en quelques mots.',
    reportSent: 'Merci, votre signalement a été envoyé.',
    reported: 'Signalé',
    feedback: 'Signaler un problème',
    subject: 'Titre',
    description: 'Description',
    feedbackSend: 'Envoyer',
    network: 'Connexion nécessaire',
    feedbackSent: 'Merci ! Votre retour a été envoyé (référence KV-00042).',
  },
  en: {
    saved: 'Rating saved: Very good.',
    needConnection: 'A connection is needed to rate.',
    write: 'Write a review',
    nickname: 'Nickname',
    body: 'Your review',
    send: 'Publish',
    reserved: 'Check the field Nickname.',
    sent: 'Thank you! Your review will be published after moderation.',
    withdraw: 'Withdraw my review',
    withdrawConfirm: 'Withdraw',
    withdrawn: 'Your review was withdrawn.',
    reportSend: 'Send report',
    other: 'Other',
    details: 'Details',
    missing: 'Describe the problem in a few words.',
    reportSent: 'Thank you, your report was sent.',
    reported: 'Reported',
    feedback: 'Report a problem',
    subject: 'Title',
    description: 'Description',
    feedbackSend: 'Send',
    network: 'Connection needed',
    feedbackSent: 'Thank you! Your feedback was sent (reference KV-00042).',
  },
};

const statusTexts = (page) => page.$$eval('.community [role="status"]', (els) => els.map((e) => e.textContent));
const waitStatus = (page, text) =>
  page.waitForFunction((t) => [...document.querySelectorAll('.community [role="status"]')].some((e) => e.textContent === t), text);

async function openCommunity(env, lang, options = {}) {
  const page = await openPage(env, { lang, hash: '#/game/lanterne-des-brumes', ...options });
  await page.waitForSelector('.reviews__list');
  await page.locator('#detail-community').scrollIntoViewIfNeeded();
  return page;
}

for (const lang of ['fr', 'en']) {
  const x = TEXT[lang];

  suite.test(`${lang}: rate by keyboard, review, withdraw and report by mouse and controller`, async (env) => {
    const page = await openCommunity(env, lang, { pad: true });
    await page.evaluate(() => window.__pad.connect());
    const press = pressWith(page);
    await page.screenshot({ path: join(env.artifacts, `community-${lang}.png`) });
    const problems = await axeProblems(page);
    assert.deepEqual(problems, [], JSON.stringify(problems));

    // Keyboard: the tab stop starts on 1 star; arrows move without choosing, Enter chooses.
    await page.focus('.star-input button[tabindex="0"]');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
    assert.deepEqual(await statusTexts(page), ['', '']);
    await page.keyboard.press('Enter');
    await waitStatus(page, x.saved);
    assert.equal(await page.getAttribute('.star-input button:nth-child(5)', 'aria-pressed'), 'true');

    // Mouse: the review form refuses a reserved nickname with the service's field message.
    await page.getByRole('button', { name: x.write }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.getByLabel(x.nickname).fill('Admin des brumes');
    await dialog.getByLabel(x.body, { exact: true }).fill('Une belle aventure, calme et lumineuse.');
    await dialog.getByRole('button', { name: x.send }).click();
    await dialog.locator('#review-nickname-error').waitFor();
    assert.equal(await dialog.locator('#review-nickname-error').textContent(), x.reserved);
    await page.screenshot({ path: join(env.artifacts, `community-review-dialog-${lang}.png`) });
    await dialog.getByLabel(x.nickname).fill('Lou');
    await dialog.getByRole('button', { name: x.send }).click();
    await waitStatus(page, x.sent);
    assert.equal(await page.locator('dialog[open]').count(), 0);
    await page.getByRole('button', { name: x.withdraw }).waitFor();

    // Mouse: withdraw the review; the first page is loaded again.
    await page.getByRole('button', { name: x.withdraw }).click();
    await page.locator('dialog[open]').getByRole('button', { name: x.withdrawConfirm, exact: true }).click();
    await waitStatus(page, x.withdrawn);
    await page.getByRole('button', { name: x.write }).waitFor();

    // Controller: open a report from the first review, then send it.
    await page.focus('.review .btn--quiet');
    await press([0]);
    const report = page.locator('dialog[open]');
    await report.waitFor();
    await report.getByRole('radio', { name: x.other }).check();
    await report.getByRole('button', { name: x.reportSend }).focus();
    await press([0]);
    await report.getByText(x.missing).waitFor();
    await report.getByLabel(x.details).fill('Publicité déguisée');
    await report.getByRole('button', { name: x.reportSend }).focus();
    await press([0]);
    await waitStatus(page, x.reportSent);
    assert.equal(await page.locator('.review__reported').first().textContent(), x.reported);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  suite.test(`${lang}: offline, rating and feedback show the network refusal, and the reviews their local copy`, async (env) => {
    const page = await openCommunity(env, lang);
    await page.evaluate(() => window.korvendilMock.setOnline(false));
    await page.click('.star-input button:nth-child(3)');
    await waitStatus(page, x.needConnection);
    // Coming back to the game reads page 1 from the local copy, with its date.
    await page.click('[data-section="home"]');
    await page.goBack();
    await page.waitForSelector('.reviews .note--warning');
    assert.match(await page.textContent('.reviews .note--warning'), lang === 'fr' ? /^Hors connexion : avis tels qu'ils étaient/ : /^Offline: reviews as they were/);
    assert.ok((await page.locator('.review').count()) > 0);
    await page.getByRole('button', { name: x.feedback }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.getByLabel(x.subject).fill('Écran noir');
    await dialog.getByLabel(x.description, { exact: true }).fill("L'écran reste noir au lancement.");
    await dialog.getByRole('button', { name: x.feedbackSend, exact: true }).click();
    await dialog.getByRole('alert').waitFor();
    assert.equal(await dialog.getByRole('alert').textContent(), x.network);
    await page.screenshot({ path: join(env.artifacts, `community-feedback-dialog-${lang}.png`) });
    await page.evaluate(() => window.korvendilMock.setOnline(true));
    await dialog.getByRole('button', { name: x.feedbackSend, exact: true }).click();
    await page.waitForFunction((t) => [...document.querySelectorAll('.toast__message')].some((e) => e.textContent === t), x.feedbackSent);
    assert.equal(await page.locator('dialog[open]').count(), 0);
    await frames(page);
    await page.closeAll();
  });
}
