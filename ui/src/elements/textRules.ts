// Text rules shared by the views: service refusals, field messages, paragraphs.
import type { Locale } from '../core/locales/fr';
import type { ServiceReply } from '../core/types';

type Refusal = Extract<ServiceReply, { ok: false }>['error'];

/** The page's text for a refused service request, by its code. */
export function serviceErrorText(t: Locale, error: Pick<Refusal, 'code'> | null | undefined): string {
  const { community } = t;
  const table: Record<string, string> = community.error;
  const code = error?.code ?? '';
  return Object.prototype.hasOwnProperty.call(table, code) ? (table[code] ?? community.error.server) : community.error.server;
}

/**
 * What a form shows for a field message of the service: the message itself
 * only in French and when not blank, else the form's own text; a field with
 * no message shows nothing.
 */
export function serverFieldMessage(message: unknown, lang: string, generic: string): string | null {
  if (message === undefined || message === null) return null;
  if (lang === 'fr' && typeof message === 'string' && message.trim() !== '') return message;
  return generic;
}

/** Paragraphs of a long text: split at two or more line breaks, trimmed, empty ones dropped. */
export function splitParagraphs(text: string | null | undefined): string[] {
  return (text ?? '')
    .split(/(?:\r?\n){2,}/)
    .map((p) => p.trim())
    .filter((p) => p !== '');
}
