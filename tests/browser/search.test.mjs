// The scan table's «Найти» filter, under Node: it meets a row's names by the
// program's own search rules (each word in any order, punctuation and
// blanks set aside, Cyrillic look-alikes read as Latin letters).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compactName, queryWords, wordsMatch } from '../../page/js/search.js';

// The names a scan row offers the filter: the contract as shown, its
// collections and the inputs' English market names.
const ROWS = {
  bizon: ['4 × ПП-19 «Бизон» | Азарт + 6 × AWP | Азимов', 'Коллекция «Спектр 2»', 'Коллекция «Феникс»',
    'PP-Bizon | High Roller (Field-Tested)', 'AWP | Asiimov (Field-Tested)'],
  ak: ['10 × AK-47 | Красная линия', 'Коллекция «Фаза»', 'StatTrak™ AK-47 | Redline (Minimal Wear)'],
};

test('the scan filter matches each word in any order, across the row names', () => {
  const cases = [
    ['bizon', ['bizon']],
    ['бизон азарт', ['bizon']],
    ['high roller bizon', ['bizon']],
    ['awp азимов', ['bizon']],
    ['азимов awp', ['bizon']],
    ['\u0410\u041a-47', ['ak']],  // Cyrillic А and К
    ['ak47', ['ak']],
    ['ak-47|redline', ['ak']],
    ['redline ak 47', ['ak']],
    ['stattrak redline', ['ak']],
    ['спектр 2', ['bizon']],
    ['awp redline', []],  // each word must be in the row, not just one
    ['zzzz', []],
  ];
  for (const [query, want] of cases) {
    const words = queryWords(query);
    const hits = Object.keys(ROWS).filter((k) => wordsMatch(words, ROWS[k].map(compactName)));
    assert.deepEqual(hits, want, query);
  }
});

test('a query of blanks and punctuation has no words, and so filters nothing', () => {
  for (const q of ['', '   ', '| - |', '★']) assert.deepEqual(queryWords(q), [], JSON.stringify(q));
  assert.equal(compactName('★ Karambit | Doppler (Factory New)'), 'karambitdopplerfactorynew');
  assert.equal(compactName('ПП-19 «Бизон»'), 'пп19бизон');
});
