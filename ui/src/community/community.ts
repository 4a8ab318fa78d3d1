// Checks of the review and feedback forms, run before anything is sent. The
// simulated service runs the same review check.

/** The length of a form text: Unicode code points of the trimmed text. */
export function textLength(text: string): number {
  let n = 0;
  for (const _ of text.trim()) n += 1;
  return n;
}

export type ReviewProblem =
  | 'nickname_required'
  | 'nickname_short'
  | 'nickname_long'
  | 'nickname_chars'
  | 'body_short'
  | 'body_long'
  | 'body_links';

export type FeedbackProblem = 'title_short' | 'title_long' | 'description_short' | 'description_long' | 'email_invalid';

export const NICKNAME_MIN = 2;
export const NICKNAME_MAX = 32;
export const BODY_MIN = 10;
export const BODY_MAX = 2000;
export const FEEDBACK_TITLE_MIN = 4;
export const FEEDBACK_TITLE_MAX = 120;
export const FEEDBACK_DESCRIPTION_MIN = 10;
export const FEEDBACK_DESCRIPTION_MAX = 4000;

const NICKNAME_SHAPE = /^[\p{L}\p{N}][\p{L}\p{N} ._'’-]*$/u;
const NICKNAME_FORBIDDEN = /@|\/|https?:|www\./iu;
const LINK_ENDINGS = 'com|net|org|fr|io|xyz|ru|cn|ly|gg|me|co';
// A whole word (not glued to a letter, digit or hyphen before it) then a dot and an ending (not followed by more word).
const BODY_LINK = new RegExp(
  `https?://|www\\.|(?<![\\p{L}\\p{N}-])[\\p{L}\\p{N}-]+\\.(?:${LINK_ENDINGS})(?![\\p{L}\\p{N}])`,
  'iu',
);

export function validateReview(review: { nickname: string; body: string }): Partial<Record<'nickname' | 'body', ReviewProblem>> {
  const problems: Partial<Record<'nickname' | 'body', ReviewProblem>> = {};
  const nickname = review.nickname.trim();
  const nicknameLength = textLength(nickname);
  if (nicknameLength === 0) problems.nickname = 'nickname_required';
  else if (nicknameLength < NICKNAME_MIN) problems.nickname = 'nickname_short';
  else if (nicknameLength > NICKNAME_MAX) problems.nickname = 'nickname_long';
  else if (!NICKNAME_SHAPE.test(nickname) || NICKNAME_FORBIDDEN.test(nickname)) problems.nickname = 'nickname_chars';
  const body = review.body.trim();
  const bodyLength = textLength(body);
  if (bodyLength < BODY_MIN) problems.body = 'body_short';
  else if (bodyLength > BODY_MAX) problems.body = 'body_long';
  else if (BODY_LINK.test(body)) problems.body = 'body_links';
  return problems;
}

// Each part: one or more characters other than blanks, @, <, >, quotes, commas, semicolons and backslashes.
const EMAIL_PART = `[^\\s@<>"',;\\\\]+`;
const EMAIL = new RegExp(`^${EMAIL_PART}@${EMAIL_PART}\\.${EMAIL_PART}$`, 'u');

export function validateFeedback(feedback: {
  title: string;
  description: string;
  email: string;
}): Partial<Record<'title' | 'description' | 'email', FeedbackProblem>> {
  const problems: Partial<Record<'title' | 'description' | 'email', FeedbackProblem>> = {};
  const title = textLength(feedback.title);
  if (title < FEEDBACK_TITLE_MIN) problems.title = 'title_short';
  else if (title > FEEDBACK_TITLE_MAX) problems.title = 'title_long';
  const description = textLength(feedback.description);
  if (description < FEEDBACK_DESCRIPTION_MIN) problems.description = 'description_short';
  else if (description > FEEDBACK_DESCRIPTION_MAX) problems.description = 'description_long';
  const email = feedback.email.trim();
  if (email !== '' && !EMAIL.test(email)) problems.email = 'email_invalid';
  return problems;
}
