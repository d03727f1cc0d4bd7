// The page's number formats bound to its language and the display currency
// of the store ("money": {currency, rate, mode}).
import { lang, tr, tf } from './lang.js';
import * as store from './store.js';
import { moneyText, pctText, floatText, countText, floatDecimals, floatUp, floatDown, numberText } from './format.js';

function m() {
  return store.get('money') || { currency: 'USD', rate: 0, mode: 'auto' };
}

export function useRub() {
  const x = m();
  return x.currency === 'RUB' && x.rate > 0;
}

// An amount in the display currency.
export function money(usd, signed) {
  return moneyText(usd, { currency: useRub() ? 'RUB' : 'USD', rate: m().rate, lang, signed });
}
// The same amount in the other currency, or '' when there is no rate.
export function moneyOther(usd, signed) {
  if (!(m().rate > 0)) return '';
  return moneyText(usd, { currency: useRub() ? 'USD' : 'RUB', rate: m().rate, lang, signed });
}
// The second currency is shown everywhere ("full"), only in the summary of
// an evaluation ("auto"), or never ("lite").
export function showOther(place) {
  const mode = m().mode;
  if (mode === 'full') return true;
  if (mode === 'lite') return false;
  return place === 'summary';
}
// Dollars to the display currency's units and back (for the inputs).
export function toDisplay(usd) {
  return useRub() ? usd * m().rate : usd;
}
export function fromDisplay(v) {
  return useRub() ? v / m().rate : v;
}
// An amount in the display currency as a number rounded as the page shows
// it (whole roubles, tenths below 100 ₽; cents), for a table cell; null
// when missing.
export function moneyAmount(usd) {
  if (usd === null || usd === undefined || !isFinite(usd)) return null;
  if (!useRub()) return Number(usd.toFixed(2));
  const rub = usd * m().rate;
  return Number(rub.toFixed(Math.abs(rub) < 100 ? 1 : 0));
}
export function currencySign() {
  return useRub() ? '₽' : '$';
}

export function pct(x, signed) {
  return pctText(x, { lang, signed });
}
// A chance: one decimal, or two for a share under 0.1 % that is not nil (a
// Black Pearl's 0.04 % would otherwise read as no chance at all).
export function chance(x) {
  return pctText(x, { lang, decimals: x > 0 && x < 0.001 ? 2 : 1 });
}
export function flt(x, decimals) {
  return floatText(x, decimals === undefined ? 4 : decimals, lang);
}
export function num(x, decimals, signed) {
  return numberText(x, decimals, lang, signed);
}
// A number for an input field, as the trader's language writes it
// ("0,85"), without grouping or trailing zeros.
export function inputText(x) {
  if (x === null || x === undefined || !isFinite(x)) return '';
  const t = String(Number(Number(x).toFixed(6)));
  return lang === 'ru' ? t.replace('.', ',') : t;
}

// A number the trader typed, kept digit for digit, with its decimal
// separator written as the current language writes it ("0,345415" becomes
// "0.345415" in English); text that is no number stays as it is.
export function typedText(text) {
  const t = String(text === null || text === undefined ? '' : text);
  if (!/^\s*[+-]?\d*[.,]?\d*\s*$/.test(t)) return t;
  return t.replace(/[.,]/, lang === 'ru' ? ',' : '.');
}

export function count(n) {
  return countText(n, lang);
}
// A float window "a – b", its bounds rounded inwards.
export function floatRange(lo, hi, decimals = 4) {
  return `${flt(floatUp(lo, decimals), decimals)} – ${flt(floatDown(hi, decimals), decimals)}`;
}
export { floatDecimals, floatUp, floatDown };

export function signClass(x) {
  if (x === null || x === undefined) return '';
  return x > 0 ? 'pos' : x < 0 ? 'neg' : '';
}

export function ageText(seconds) {
  if (seconds === null || seconds === undefined) return tr('нет');
  if (seconds < 60) return tr('только что');
  if (seconds < 3600) return tf('{0} мин назад', Math.floor(seconds / 60));
  if (seconds < 86400) return tf('{0} ч назад', Math.floor(seconds / 3600));
  return tf('{0} дн назад', Math.floor(seconds / 86400));
}

export function timeText(unix) {
  if (!unix) return '—';
  const d = new Date(unix * 1000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}
