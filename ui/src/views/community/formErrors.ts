// How the review, report and feedback forms show their problems and refusals.
import type { Locale } from '../../core/i18n';
import type { ServiceReply } from '../../core/types';
import { serverFieldMessage, serviceErrorText } from '../../elements/textRules';

export type Refusal = Extract<ServiceReply, { ok: false }>['error'];

/** A field's error: the page's own problem after the first attempt, else the service's field message. */
export function fieldError(
  t: Locale,
  lang: string,
  problem: string | undefined,
  attempted: boolean,
  refusal: Refusal | null,
  field: string,
  problems: Record<string, string>,
  fieldLabel: string,
): string | null {
  if (attempted && problem) return problems[problem] ?? null;
  if (!refusal || refusal.code !== 'invalid') return null;
  const fields = refusal.fields ?? {};
  if (!Object.prototype.hasOwnProperty.call(fields, field)) return null;
  return serverFieldMessage(fields[field], lang, t.community.form.checkField(fieldLabel));
}

/** The form's general error line: any refusal but `invalid` with field errors. */
export function generalError(t: Locale, refusal: Refusal | null, networkText: string): string | null {
  if (!refusal) return null;
  if (refusal.code === 'invalid' && Object.keys(refusal.fields ?? {}).length > 0) return null;
  return refusal.code === 'network' ? networkText : serviceErrorText(t, refusal);
}
