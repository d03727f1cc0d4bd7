// Numbers as the trader's language writes them: money, percentages, floats
// and counts. Russian uses a decimal comma and thin spaces between thousands;
// English and Chinese a decimal point and commas. A value that rounds to zero
// is shown as zero, without a sign. Nothing here reads the page: the
// language and the currency are arguments, so the tests run it under Node.

export const THIN = '\u202f';
export const MINUS = '\u2212';

function separators(lang) {
  return lang === 'ru' ? { dec: ',', group: THIN } : { dec: '.', group: ',' };
}

// |x| with `decimals` digits after the separator and grouped thousands.
function digits(x, decimals, lang) {
  const { dec, group } = separators(lang);
  const [int, frac] = Math.abs(x).toFixed(decimals).split('.');
  return int.replace(/\B(?=(\d{3})+(?!\d))/g, group) + (frac ? dec + frac : '');
}

// The sign of a value as shown: none for what rounds to zero.
function sign(x, decimals, signed) {
  const r = Number(x.toFixed(decimals));
  if (r < 0) return MINUS;
  return signed && r > 0 ? '+' : '';
}

function missing(x) {
  return x === null || x === undefined || typeof x !== 'number' || !isFinite(x);
}

// A plain number with a fixed number of decimals ("1 234,5"), or "—".
export function numberText(x, decimals, lang, signed) {
  if (missing(x)) return '—';
  return sign(x, decimals, signed) + digits(x, decimals, lang);
}

export function countText(n, lang) {
  return numberText(n, 0, lang);
}

// Decimals of an amount in a currency: cents for dollars, whole roubles
// from 100 ₽ up (and tenths below).
function moneyDecimals(value, currency) {
  return currency === 'RUB' ? (Math.abs(value) < 100 ? 1 : 0) : 2;
}

// An amount in US dollars shown in `currency` ("USD", or "RUB" at `rate`
// roubles per dollar): "$1,234.50", "−$3.10", "1 235 ₽", "+12,5 ₽".
export function moneyText(usd, { currency = 'USD', rate = 0, lang = 'ru', signed = false } = {}) {
  if (missing(usd)) return '—';
  if (currency === 'RUB' && rate > 0) {
    const rub = usd * rate;
    const d = moneyDecimals(rub, 'RUB');
    return sign(rub, d, signed) + digits(rub, d, lang) + THIN + '₽';
  }
  return sign(usd, 2, signed) + '$' + digits(usd, 2, lang);
}

// A fraction as a percentage with one decimal: "12,5 %" in Russian,
// "12.5%" in English and Chinese.
export function pctText(fraction, { lang = 'ru', signed = false, decimals = 1 } = {}) {
  if (missing(fraction)) return '—';
  const v = fraction * 100;
  return sign(v, decimals, signed) + digits(v, decimals, lang) + (lang === 'ru' ? THIN + '%' : '%');
}

// A float with a fixed number of decimals ("0,1600" / "0.1600").
export function floatText(x, decimals, lang) {
  if (missing(x)) return '—';
  const { dec } = separators(lang);
  return x.toFixed(decimals).replace('.', dec);
}

// The decimals that show every float of a list exactly, at least `least`
// and at most 6: one table shows all its floats with the same number.
export function floatDecimals(values, least = 4) {
  let d = least;
  for (const x of values) {
    if (missing(x)) continue;
    while (d < 6 && Math.abs(Number(x.toFixed(d)) - x) > 1e-12) d++;
  }
  return d;
}

// Bounds of a float window rounded inwards, so that the shown window lies
// inside the real one.
export function floatUp(x, decimals = 4) {
  const k = 10 ** decimals;
  return Math.ceil(x * k - 1e-7) / k;
}
export function floatDown(x, decimals = 4) {
  const k = 10 ** decimals;
  return Math.floor(x * k + 1e-7) / k;
}

// A number typed by the user: a decimal comma or point, blanks and thin
// spaces between digit groups allowed. NaN for anything else (also for an
// empty text, which the caller treats on its own).
export function parseNumber(text) {
  const t = String(text === null || text === undefined ? '' : text)
    .trim()
    .replace(/[\s\u00a0\u202f]/g, '')
    .replace(MINUS, '-')
    .replace(',', '.');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(t)) return NaN;
  return Number(t);
}
