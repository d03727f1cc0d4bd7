// The page's number formats and its CSV, without a browser: Russian writes a
// decimal comma and thin spaces between thousands, English and Chinese a
// decimal point and commas; what rounds to zero is zero, without a sign.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { moneyText, pctText, floatText, numberText, floatDecimals, floatUp, floatDown, parseNumber } from '../../page/js/format.js';
import { csvText } from '../../page/js/csv.js';

const T = '\u202f';
const M = '\u2212';

test('money, percentages and floats in each language', () => {
  const usd = (x, lang, signed) => moneyText(x, { currency: 'USD', lang, signed });
  const rub = (x, lang, signed) => moneyText(x, { currency: 'RUB', rate: 90, lang, signed });
  const cases = [
    // [got, want]
    [usd(1234.5, 'ru'), `$1${T}234,50`],
    [usd(1234.5, 'en'), '$1,234.50'],
    [usd(1234.5, 'zh'), '$1,234.50'],
    [usd(-3.1, 'en'), `${M}$3.10`],
    [usd(2, 'ru', true), '+$2,00'],
    [usd(-0.004, 'en', true), '$0.00'],
    [usd(0, 'ru', true), '$0,00'],
    [usd(1234567.891, 'ru'), `$1${T}234${T}567,89`],
    [rub(137.2, 'ru'), `12${T}348${T}₽`],
    [rub(137.2, 'en'), `12,348${T}₽`],
    [rub(0.5, 'ru'), `45,0${T}₽`],
    [rub(-1, 'en', true), `${M}90.0${T}₽`],
    [moneyText(5, { currency: 'RUB', rate: 0, lang: 'ru' }), '$5,00'],
    [moneyText(null, { lang: 'ru' }), '—'],
    [moneyText(NaN, { lang: 'en' }), '—'],
    [pctText(0.125, { lang: 'ru' }), `12,5${T}%`],
    [pctText(0.125, { lang: 'en' }), '12.5%'],
    [pctText(-0.4321, { lang: 'zh', signed: true }), `${M}43.2%`],
    [pctText(0.0004, { lang: 'en', signed: true }), '0.0%'],
    [pctText(12.5, { lang: 'ru' }), `1${T}250,0${T}%`],
    [floatText(0.16, 4, 'ru'), '0,1600'],
    [floatText(0.16, 4, 'en'), '0.1600'],
    [numberText(1234.5, 1, 'ru'), `1${T}234,5`],
    [numberText(-1234.5, 0, 'en'), `${M}1,235`],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('one table keeps one number of decimals, and windows are shown inside their bounds', () => {
  assert.equal(floatDecimals([0.16, 0.2]), 4);
  assert.equal(floatDecimals([0.16, 0.123456]), 6);
  assert.equal(floatDecimals([0.15123, null, 0.2]), 5);
  assert.equal(floatDecimals([1 / 3]), 6);
  assert.equal(floatUp(0.18401), 0.1841);
  assert.equal(floatUp(0.18400000000001), 0.184, 'binary noise is no reason to round up');
  assert.equal(floatUp(0.184), 0.184);
  assert.equal(floatDown(0.19999), 0.1999);
  assert.equal(floatDown(0.2), 0.2);
});

test('typed numbers: a comma or a point, nothing else', () => {
  const cases = [
    ['0,16', 0.16], ['0.16', 0.16], [' 12 ', 12], ['-50', -50], [`${M}3`, -3], [`1${T}234,5`, 1234.5], ['1 234', 1234],
    ['.5', 0.5], ['5.', 5], ['1e3', 1000],
    ['', NaN], ['abc', NaN], ['1,2,3', NaN], ['1.2.3', NaN], ['12abc', NaN], ['0x10', NaN], ['Infinity', NaN], ['--1', NaN],
  ];
  for (const [text, want] of cases) assert.ok(Object.is(parseNumber(text), want), `${text} -> ${parseNumber(text)}`);
});

test('CSV cells: quoted where needed, formulas defused, a byte-order mark first', () => {
  const text = csvText([['a', 'b'], ['x, y', 'say "hi"'], ['=SUM(A1)', -3.5], [null, true], ['+1', ' pad']]);
  assert.equal(text, '\ufeffa,b\r\n"x, y","say ""hi"""\r\n\'=SUM(A1),-3.5\r\n,1\r\n\'+1," pad"\r\n');
  // Russian spreadsheets: semicolons between cells, decimal commas; a cell
  // holding a semicolon is quoted, one holding only a comma is not.
  const ru = csvText([['a;b', 'x, y'], [-3.5, 12], ['0,3454 + 0,2', 1e-7]], 'ru');
  assert.equal(ru, '\ufeff"a;b";x, y\r\n-3,5;12\r\n0,3454 + 0,2;1e-7\r\n');
});
