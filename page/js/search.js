// How a typed filter meets names, by the program's own search rules: each
// word of the query, in any order, is a part of some name once case,
// punctuation and blanks are set aside ("ak47" finds "AK-47 | Redline"), and
// Cyrillic letters drawn like Latin ones ("АК") match the Latin letters.
// Runs under Node.

const SEPARATORS = /[^\p{L}\p{N}]+/gu;
const LOOK_ALIKE = { а: 'a', в: 'b', е: 'e', ё: 'e', к: 'k', м: 'm', н: 'h', о: 'o', р: 'p', с: 'c', т: 't', у: 'y', х: 'x', і: 'i', ј: 'j', ѕ: 's' };

// A name lower-cased, with only its letters and digits.
export function compactName(text) {
  return String(text || '').toLowerCase().replace(SEPARATORS, '');
}

// The words of a query: [{word, latin}], none for blanks and punctuation.
export function queryWords(query) {
  return String(query || '').toLowerCase().split(SEPARATORS).filter(Boolean)
    .map((word) => ({ word, latin: [...word].map((c) => LOOK_ALIKE[c] || c).join('') }));
}

// True when every word is a part of one of the compact names.
export function wordsMatch(words, compactNames) {
  return words.every((w) => compactNames.some((n) => n.includes(w.word) || n.includes(w.latin)));
}
