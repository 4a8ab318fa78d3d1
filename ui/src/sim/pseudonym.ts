// The lounge's pseudonym rule: shape, letters, and words that are refused
// even when written with look-alike characters.

const LOOK_ALIKES: Record<string, string> = { '0': 'o', '1': 'i', '3': 'e', '4': 'a', '5': 's', '7': 't', '8': 'b', '9': 'g', l: 'i', y: 'i', k: 'c' };

/** Decomposes, drops accents, lower-cases, keeps a-z and 0-9, replaces look-alikes, collapses repeats. */
export function foldPseudonym(text: string): string {
  const plain = text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/[^a-z0-9]/g, '');
  const swapped = [...plain].map((c) => LOOK_ALIKES[c] ?? c).join('');
  return swapped.replace(/(.)\1+/g, '$1');
}

const RESERVED = ['korvendil', 'admin', 'moderateur', 'moderat', 'staff', 'equipe', 'team', 'support', 'officiel', 'official'];
const INSULTS = ['idiot', 'abruti', 'cretin', 'connard', 'salaud', 'merde', 'stupid'];

const LETTER = String.raw`(?:(?=\p{Script=Latin})\p{L}|[0-9])`;
const SHAPE = new RegExp(`^${LETTER}+(?:[ ._'’-]${LETTER}+)*$`, 'u');

/** The French message for a refused pseudonym, or null when it may be used. */
export function pseudonymProblem(text: string, authors: readonly string[]): string | null {
  const p = text.trim();
  const length = [...p].length;
  if (length < 3 || length > 20) return 'Le pseudonyme doit compter de 3 à 20 caractères.';
  if (!SHAPE.test(p)) return 'Utilisez des lettres et des chiffres, séparés par un espace, un point, un tiret, un tiret bas ou une apostrophe.';
  if ((p.match(/\p{L}/gu) ?? []).length < 2) return 'Le pseudonyme doit contenir au moins deux lettres.';
  const folded = foldPseudonym(p);
  if ([...RESERVED, ...INSULTS].some((w) => folded.includes(foldPseudonym(w)))) return "Ce pseudonyme n'est pas autorisé.";
  if (authors.some((a) => foldPseudonym(a) === folded)) return 'Ce pseudonyme est déjà pris.';
  return null;
}
