// The review and feedback form checks, and the feedback form's category and payload rules.
import { describe, expect, it } from 'vitest';
import { textLength, validateFeedback, validateReview } from '../../src/community/community';
import { feedbackPayload } from '../../src/views/community/FeedbackDialog';
import { categoryForKind, distributionShares, gameStats, techRows } from '../../src/views/community/model';

const body = 'Un très bon jeu, vraiment.';

describe('validateReview', () => {
  it.each([
    ['', 'nickname_required'],
    ['   ', 'nickname_required'],
    ['A', 'nickname_short'],
    [' A ', 'nickname_short'],
    ['x'.repeat(33), 'nickname_long'],
    ['jo@home', 'nickname_chars'],
    ['a/b', 'nickname_chars'],
    ['-Lou', 'nickname_chars'],
    ['Lou!', 'nickname_chars'],
    ['HTTPS:lou', 'nickname_chars'],
    ['Visit WWW.site', 'nickname_chars'],
  ])('nickname %j gives %s', (nickname, problem) => {
    expect(validateReview({ nickname, body })).toEqual({ nickname: problem });
  });

  it.each(['Lou', 'Zoé’s-fan_2.0', "L'ami Jo", 'x'.repeat(32), 'Élodie 7', '7even'])('accepts the nickname %j', (nickname) => {
    expect(validateReview({ nickname, body })).toEqual({});
  });

  it.each([
    ['court', 'body_short'],
    ['   123456789   ', 'body_short'],
    ['x'.repeat(2001), 'body_long'],
    ['Allez voir mongame.com pour plus', 'body_links'],
    ['Voir My-Site.GG.', 'body_links'],
    ['lien https://exemple ici', 'body_links'],
    ['lien www.exemple ici', 'body_links'],
  ])('body %j gives %s', (text, problem) => {
    expect(validateReview({ nickname: 'Lou', body: text })).toEqual({ body: problem });
  });

  it.each(['Ça me plaît beaucoup.commencez', 'x'.repeat(2000), 'Une note : 4.5 sur 5, bravo'])('accepts the body %j', (text) => {
    // A dot and an ending glued to more letters is not an address; neither is a decimal.
    const problems = validateReview({ nickname: 'Lou', body: text });
    expect(problems.body).not.toBe('body_links');
  });

  it('checks both fields at once', () => {
    expect(validateReview({ nickname: '', body: '' })).toEqual({ nickname: 'nickname_required', body: 'body_short' });
  });
});

describe('textLength', () => {
  it('counts code points of the trimmed text', () => {
    expect(textLength('  🎮🎮🎮  ')).toBe(3);
    expect(textLength('é')).toBe(1);
    expect(textLength('')).toBe(0);
  });
});

describe('validateFeedback', () => {
  const ok = { title: 'Plantage', description: 'Le jeu se ferme au lancement.', email: '' };
  it.each([
    [{ title: 'abc' }, { title: 'title_short' }],
    [{ title: 'x'.repeat(121) }, { title: 'title_long' }],
    [{ description: 'trop cour' }, { description: 'description_short' }],
    [{ description: 'x'.repeat(4001) }, { description: 'description_long' }],
    [{ email: 'jo' }, { email: 'email_invalid' }],
    [{ email: 'jo@site' }, { email: 'email_invalid' }],
    [{ email: 'j o@site.fr' }, { email: 'email_invalid' }],
    [{ email: 'jo@si,te.fr' }, { email: 'email_invalid' }],
    [{ email: '"jo"@site.fr' }, { email: 'email_invalid' }],
    [{ email: 'jo@@site.fr' }, { email: 'email_invalid' }],
    [{ email: '  jo@site.fr  ' }, {}],
    [{ email: 'jo@mail.site.fr' }, {}],
    [{ email: '   ' }, {}],
  ])('%j gives %j', (patch, expected) => {
    expect(validateFeedback({ ...ok, ...patch })).toEqual(expected);
  });
});

describe('feedback categories', () => {
  it.each([
    ['other', 'suggestion', true, 'other'],
    ['download', 'suggestion', true, 'improvement'],
    ['improvement', 'bug', true, 'game_bug'],
    ['improvement', 'bug', false, 'launcher_bug'],
    ['other', 'bug', false, 'other'],
  ] as const)('%s switched to %s (with a game: %s) becomes %s', (category, kind, withGame, expected) => {
    expect(categoryForKind(category, kind, withGame)).toBe(expected);
  });
});

describe('feedbackPayload', () => {
  const form = {
    kind: 'bug' as const,
    category: 'launch',
    gameId: 'g',
    title: '  Plantage  ',
    description: ' Il se ferme. ',
    steps: '  ',
    expected: ' Jouer ',
    actual: '',
    nickname: ' ',
    email: ' jo@site.fr ',
    includeTech: true,
  };
  it('trims the texts and leaves out the blank optional ones', () => {
    expect(feedbackPayload(form)).toEqual({
      kind: 'bug',
      category: 'launch',
      game_id: 'g',
      title: 'Plantage',
      description: 'Il se ferme.',
      expected: 'Jouer',
      email: 'jo@site.fr',
      include_tech: true,
    });
  });
  it('sends the bug fields only for a bug', () => {
    const payload = feedbackPayload({ ...form, kind: 'suggestion', category: 'feature', gameId: null, steps: 'a', actual: 'b' });
    expect(payload).not.toHaveProperty('steps');
    expect(payload).not.toHaveProperty('expected');
    expect(payload).not.toHaveProperty('actual');
    expect(payload['game_id']).toBeNull();
  });
});

describe('community readers', () => {
  const community = (extra: Record<string, unknown> = {}) => ({ available: true, enabled: { ratings: true, reviews: true, feedback: true }, games: {}, ...extra });

  it('gives a game without an entry empty statistics, and none while ratings are off', () => {
    expect(gameStats(community(), 'g')).toEqual({ average: null, count: 0, distribution: [0, 0, 0, 0, 0, 0], reviews: null });
    expect(gameStats(community({ enabled: { ratings: false } }), 'g')).toBeNull();
    expect(gameStats({ ...community(), available: false }, 'g')).toBeNull();
    expect(gameStats(null, 'g')).toBeNull();
  });

  it('shares the distribution, counting negative counts as 0', () => {
    expect(distributionShares([0, 0, 0, 0, 0, 0])).toEqual([0, 0, 0, 0, 0, 0]);
    expect(distributionShares([-3, 1, 0, 0, 0, 3])).toEqual([0, 0.25, 0, 0, 0, 0.75]);
  });

  it('keeps the technical rows that have a text, in their order', () => {
    expect(techRows({ os: 'linux', launcher_version: '1.0.0', arch: '', channel: 3, game_version: '2.0' }).map((r) => r.key)).toEqual([
      'launcher_version',
      'game_version',
      'os',
    ]);
    expect(techRows(null)).toEqual([]);
  });
});
