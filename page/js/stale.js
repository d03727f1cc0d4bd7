// Whether a result still matches what the program would compute now. Every
// result carries the terms it was priced under (`priced_with`: fees, the
// outlier cap, the sell mode, the rate and the times of the price lists);
// the status carries the terms of now.
import { tr, tf } from './lang.js';
import * as store from './store.js';
import { num, timeText } from './money.js';
import { SELL_MODES } from './labels.js';

const LISTS = [
  ['market', 'цены Market.CSGO'],
  ['steam', 'цены Steam'],
  ['steam_live', 'лоты Steam'],
];

function same(a, b) {
  if (a == null || b == null) return a == null && b == null;
  return Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));
}

// The Russian names of what changed since `then` (empty when nothing did),
// or null when the result carries no terms (saved by an older version).
export function changes(then, now) {
  if (!then || typeof then !== 'object' || !then.fees) return null;
  if (!now || !now.fees) return [];
  const out = [];
  if (!same(then.fees.market, now.fees.market) || !same(then.fees.steam, now.fees.steam)) out.push('комиссии');
  if (!!then.cap_outliers !== !!now.cap_outliers) out.push('срез выбросов');
  if (then.sell_mode !== now.sell_mode) out.push('оценка продаж в Steam');
  if (!same(then.rate, now.rate)) out.push('курс доллара');
  const a = then.lists || {}, b = now.lists || {};
  for (const [k, label] of LISTS) if (!same(a[k], b[k])) out.push(label);
  return out;
}

// The terms of now as one text without their time, which changes with
// every status: panels compare it to know when to mark their results again.
export function termsKey(status) {
  const p = (status || {}).priced_with;
  if (!p) return '';
  const { at, ...rest } = p;
  return JSON.stringify(rest);
}

// What changed for a result, against the status on hand.
export function staleness(pricedWith) {
  const s = store.get('status') || {};
  return changes(pricedWith, s.priced_with);
}

// One line that tells a trader what a result was computed under.
export function termsText(p) {
  if (!p || !p.fees) return tr('Условия расчёта не записаны (результат старой версии)');
  const parts = [
    tf('посчитано {0}', timeText(p.at)),
    tf('комиссии: Market.CSGO {0} %, Steam {1} %', num(p.fees.market * 100, 1), num(p.fees.steam * 100, 1)),
    tf('продажи в Steam {0}', tr(SELL_MODES[p.sell_mode] || p.sell_mode)),
  ];
  const lists = p.lists || {};
  if (lists.market) parts.push(tf('цены Market.CSGO от {0}', timeText(lists.market)));
  if (lists.steam) parts.push(tf('цены Steam от {0}', timeText(lists.steam)));
  if (p.rate) parts.push(tf('курс {0} ₽/$', num(p.rate, 2)));
  return parts.join(' · ');
}

// "Посчитано при других условиях: комиссии, цены Steam" or ''.
export function staleText(list) {
  if (!list || !list.length) return '';
  return tf('Посчитано при других условиях: {0}', list.map(tr).join(', '));
}
