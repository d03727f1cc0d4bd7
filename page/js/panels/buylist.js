// The buy list of the contract the evaluation shows: "Собрать покупку" asks
// the program for the cheapest real listings (Market.CSGO offers and CSFloat
// listings by float) that fill the contract and keep its floats in their
// segment, and shows them with their links, the total and the profit at
// exactly those floats. A scan row's cart button opens its contract and
// asks the same (the store's `buyRequest`).
import * as store from '../store.js';
import { $, el, clear, thumb } from '../dom.js';
import { tr, tf } from '../lang.js';
import { post } from '../api.js';
import { money, pct, flt, signClass, count, timeText, ageText } from '../money.js';
import { staleness, staleText } from '../stale.js';
import { notice } from '../notices.js';

// A listing read longer ago than this may have sold since.
const SOLD_AFTER = 60;
const MARKETS = { market: 'Market.CSGO', csfloat: 'CSFloat' };

const lists = new Map();  // contract key -> the reply, or {failed: message}
let pending = null;       // the contract key of the list the page waits for
let substitutes = false;
let handled = 0;          // the last buyRequest taken

function shownContract() {
  const shown = store.get('shown');
  const r = shown && shown.result;
  return r && Array.isArray(r.spec) && r.spec.length ? r : null;
}

function keyOf(r) {
  return (r.contract_key || JSON.stringify(r.spec)) + (substitutes ? '+' : '');
}

async function build() {
  const r = shownContract();
  if (!r || pending) return;
  const key = keyOf(r);
  pending = key;
  render();
  const shown = store.get('shown') || {};
  const params = (shown.meta || {}).params || {};
  const body = { spec: r.spec, buy: r.buy || 'market', sell: r.sell || 'market', substitutes };
  if (r.min_out_volume !== undefined) body.min_out_volume = Number(r.min_out_volume) || 0;
  if (Number(params.budget) > 0) body.budget = Number(params.budget);
  // CSFloat is asked name by name with pauses: a list of many names takes a while.
  const reply = await post('/api/buy_list', body, 5 * 60 * 1000);
  pending = null;
  if (reply.status === 409) notice(reply.error, 'info', 'buy-list-busy');
  else if (reply.status !== 200 || !reply.data) lists.set(key, { failed: reply.error });
  else lists.set(key, reply.data);
  render();
}

async function openListing(open) {
  const r = await post('/api/open', open);
  if (r.status !== 200) notice(r.error, 'bad');
  else if (r.data && r.data.ok === false) notice(r.data.error, 'bad');
}

function problemText(b) {
  if (b.problem === 'short') {
    const slot = (b.slots || [])[b.short_slot] || {};
    return [tf('Не хватает лотов: {0} — найдено {1} из {2}', slot.label || '', count(slot.found || 0), count(slot.count || 0)),
      tf('Лучший неполный набор: {0} из {1} шт. за {2}', count(b.count || 0), count(b.inputs || 0), money(b.total))];
  }
  if (b.problem === 'window') {
    const w = b.window || {};
    return [tf('Ни один набор не держит средний float в окне {0}–{1}: ближе всего {2}', flt(w.lo, 4), flt(w.hi, 4), flt(b.avg_norm, 4))];
  }
  if (b.problem === 'budget') return [tf('Набор стоит {0} — дороже бюджета контракта', money(b.total))];
  return [];
}

function table(b) {
  const tbody = el('tbody');
  for (const l of b.listings || []) {
    tbody.appendChild(el('tr', { 'data-market': l.market, 'data-id': l.id },
      el('td', null, el('div', { class: 'name' }, l.skin || l.name), el('div', { class: 'sub muted' }, l.name)),
      el('td', null, MARKETS[l.market] || l.market),
      el('td', { class: 'num' }, flt(l.float, 6)),
      el('td', { class: 'num', 'data-field': 'price' }, money(l.price)),
      el('td', null, el('button', {
        class: 'link', type: 'button', 'data-role': 'open',
        title: tf('Открыть лот {0} на {1}', l.id, MARKETS[l.market] || l.market),
        onclick: () => openListing(l.open),
      }, tr('Открыть')))));
  }
  return el('table', { class: 'grid buy-table', id: 'buy-list-table' },
    el('thead', null, el('tr', null, el('th', null, tr('Скин')), el('th', null, tr('Площадка')),
      el('th', { class: 'num' }, 'Float'), el('th', { class: 'num' }, tr('Цена')), el('th', null, ''))),
    tbody);
}

function outcome(b) {
  const out = [];
  if (b.failed) {
    out.push(el('div', { class: 'error-box', id: 'buy-list-error' }, tr(b.failed)));
    return out;
  }
  const res = b.result;
  const changed = staleText(staleness(b.priced_with));
  if (changed) out.push(el('div', { class: 'note warn', id: 'buy-list-stale' }, changed));
  for (const line of problemText(b)) out.push(el('div', { class: 'note bad', 'data-role': 'problem' }, line));
  if ((b.listings || []).length) out.push(table(b));
  const summary = [el('span', { id: 'buy-list-total' }, tf('Итого: {0}', money(b.total)))];
  if (res) {
    summary.push(el('span', { id: 'buy-list-profit', class: signClass(res.profit) },
      tf('Прибыль при этих float: {0} ({1})', money(res.profit, true), pct(res.roi, true))));
    summary.push(el('span', { class: 'muted' }, tf('шанс прибыли {0}', pct(res.p_profit))));
  }
  out.push(el('div', { class: 'buy-summary' }, summary));
  if (b.read_at) {
    const age = Date.now() / 1000 - b.read_at;
    out.push(el('div', { class: age > SOLD_AFTER ? 'note warn' : 'muted small', id: 'buy-list-read' },
      age > SOLD_AFTER
        ? tf('Лоты прочитаны {0}: какой-то мог уже продаться', ageText(age))
        : tf('Лоты прочитаны в {0}', timeText(b.read_at))));
  }
  for (const e of b.errors || []) out.push(el('div', { class: 'note bad', 'data-role': 'market-error' }, tr(e)));
  return out;
}

function render() {
  const box = $('buy-list');
  const r = shownContract();
  box.hidden = !r;
  if (!r) return;
  const key = keyOf(r);
  clear(box);
  box.appendChild(el('div', { class: 'section-title' }, tr('Покупка по живым лотам'),
    el('span', { class: 'muted' }, tr('самые дешёвые лоты Market.CSGO и CSFloat, при которых float контракта остаётся на своём участке'))));
  const subst = el('input', { type: 'checkbox', id: 'buy-list-subst' });
  subst.checked = substitutes;
  subst.addEventListener('change', () => {
    substitutes = subst.checked;
    render();
  });
  box.appendChild(el('div', { class: 'actions' },
    el('button', {
      class: 'btn', id: 'buy-list-run', disabled: !!pending,
      title: tr('Подобрать лоты для каждого входа контракта: запросы к CSFloat идут с паузами'),
      onclick: build,
    }, pending === key ? tr('Собираю…') : tr('Собрать покупку')),
    el('label', { class: 'check', title: tr('Любой входной скин той же коллекции и редкости вместо указанного') },
      subst, ' ', tr('разрешить замены'))));
  const progress = ((store.get('status') || {}).buy_list) || {};
  if (pending === key && progress.running && progress.total) {
    const share = progress.done / progress.total;
    box.appendChild(el('div', { class: 'progress', id: 'buy-list-progress' },
      el('div', { class: 'bar', style: `width:${(Math.min(1, share) * 100).toFixed(1)}%` }),
      el('span', null, tf('Запрашиваю лоты: {0} из {1}', count(progress.done), count(progress.total)))));
  }
  const b = lists.get(key);
  if (b) box.appendChild(el('div', { id: 'buy-list-result' }, outcome(b)));
}

export const panel = {
  id: 'buylist',
  tab: 'contract',
  mount() {
    store.subscribe(['shown', 'money'], render);
    store.subscribe(['buyRequest'], (s) => {
      if (!s.buyRequest || s.buyRequest === handled) return;
      handled = s.buyRequest;
      build();
    });
    // The stale mark follows the terms of now.
    store.subscribe(['status'], () => {
      const r = shownContract();
      if (r && (pending || lists.has(keyOf(r)))) render();
    });
  },
};
