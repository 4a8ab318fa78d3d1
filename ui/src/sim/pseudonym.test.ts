import { describe, expect, it } from 'vitest';
import { foldPseudonym, pseudonymProblem } from './pseudonym';

const AUTHORS = ['Lucioles', 'Capitaine Nuage'];

describe('pseudonym rule', () => {
  it('folds accents, case, look-alikes and repeats', () => {
    expect(foldPseudonym('Éléonore')).toBe('eieonore');
    expect(foldPseudonym('K0RV3NDIL')).toBe(foldPseudonym('korvendil'));
    expect(foldPseudonym('Boooo  b')).toBe('bob');
    expect(foldPseudonym('yak_l')).toBe('iaci');
  });

  it.each([
    ['Brume_42', null],
    ['Élodie', null],
    ["Jean-Luc d'Arc", null],
    ['abc', null],
    ['Abcdefghijklmnopqrst', null],
    ['ab', 'de 3 à 20'],
    ['Abcdefghijklmnopqrstu', 'de 3 à 20'],
    ['  ab  ', 'de 3 à 20'],
    ['a..b', 'lettres et des chiffres'],
    ['a@bc', 'lettres et des chiffres'],
    ['_abc', 'lettres et des chiffres'],
    ['Ωmega', 'lettres et des chiffres'],
    ['a123', 'deux lettres'],
    ['Adm1n', "n'est pas autorisé"],
    ['K0rvendil_fan', "n'est pas autorisé"],
    ['Le M0dérateur', "n'est pas autorisé"],
    ['1d10t', "n'est pas autorisé"],
    ['LUCI0LES', 'déjà pris'],
    ['capitaine.nuage', 'déjà pris'],
  ])('%j', (pseudonym, problem) => {
    const found = pseudonymProblem(pseudonym, AUTHORS);
    if (problem === null) expect(found).toBeNull();
    else expect(found).toContain(problem);
  });
});
