// What the verification left on a scan row, as the table and its CSV show
// it: verified against live data, verified partly (an input without a Steam
// item id), settled by the sales history without a request (pruned), or too
// slow to buy by orders; and the profit the row had before.
import { el } from './dom.js';
import { tr, tf } from './lang.js';
import { money } from './money.js';

// {kind, label, title} of a row's verification, or null for a row not verified.
export function verifyState(r) {
  if (r.pruned) return { kind: 'pruned', label: 'отсеян', title: 'Даже по лучшим ценам из истории продаж контракт не в плюсе: живые данные не запрашивались' };
  if (r.too_slow) return { kind: 'slow', label: 'долго', title: 'Заявки на входы будут исполняться слишком долго' };
  if (r.verified_partial) return { kind: 'partial', label: 'частично', title: 'У части входов нет id предмета в Steam: их лесенку цен не получить' };
  if (r.verified) return { kind: 'verified', label: 'проверен', title: 'Пересчитан по живым данным: лесенкам и истории продаж Steam' };
  return null;
}

// The mark of the table's verification column.
export function verifyMark(r) {
  const s = verifyState(r);
  if (!s) return el('span', { class: 'muted', 'data-verify': 'none' }, '—');
  const cls = { verified: 'flag ok', partial: 'flag', pruned: 'flag muted', slow: 'flag bad' }[s.kind];
  return el('span', { class: cls, 'data-verify': s.kind, title: tr(s.title) }, tr(s.label));
}

// "было …" under a verified row's profit; null when the row was not replaced.
export function beforeLine(r) {
  if (typeof r.before_profit !== 'number') return null;
  return el('div', { class: 'muted before', 'data-field': 'before-profit', title: tr('Прибыль до проверки') },
    tf('было {0}', money(r.before_profit, true)));
}
