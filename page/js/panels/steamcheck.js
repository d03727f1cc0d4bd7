// The Steam check of the contract the evaluation shows: one button that
// re-evaluates it against live data (Steam order books and sales histories,
// CSFloat premiums, Market.CSGO float lists), the check's progress while it
// runs, and the live numbers beside the bulk ones with what the check
// received and what went wrong.
import * as store from '../store.js';
import { $, el, clear } from '../dom.js';
import { tr, tf } from '../lang.js';
import { post } from '../api.js';
import { money, pct, signClass, count } from '../money.js';
import { notice } from '../notices.js';
import { pollFast } from '../status.js';

const checks = new Map();  // contract key -> the check's reply, or {failed: message}
let pending = null;        // the contract key of the check the page waits for
let answered = false;      // our check answered while the status last read still says it runs

function shownContract() {
  const shown = store.get('shown');
  const r = shown && shown.result;
  return r && Array.isArray(r.spec) && r.spec.length ? r : null;
}

async function check() {
  const r = shownContract();
  if (!r || pending) return;
  const key = r.contract_key || JSON.stringify(r.spec);
  pending = key;
  answered = false;
  render();
  const body = { spec: r.spec, buy: r.buy || 'steam', sell: r.sell || 'market' };
  if (r.min_out_volume !== undefined) body.min_out_volume = Number(r.min_out_volume) || 0;
  // Paced live requests: a check of many names takes minutes.
  const reply = await post('/api/steam_check', body, 15 * 60 * 1000);
  pending = null;
  if (reply.status === 409) notice(reply.error, 'info', 'steam-busy');
  else if (reply.status !== 200 || !reply.data) checks.set(key, { failed: reply.error });
  else checks.set(key, reply.data);
  answered = true;
  pollFast();
  render();
}

function progress(steam) {
  if (!steam || !steam.running || answered) return null;
  const share = steam.total ? steam.done / steam.total : 0;
  return el('div', { class: 'progress', id: 'steam-progress' },
    el('div', { class: 'bar', style: `width:${(Math.min(1, share) * 100).toFixed(1)}%` }),
    el('span', null, tf('Запрашиваю живые данные: {0} из {1}', count(steam.done), count(steam.total))));
}

function compare(bulk, live) {
  const rows = [
    ['Стоимость', 'cost', (x) => money(x), false],
    ['Ожидание', 'ev', (x) => money(x), false],
    ['Прибыль', 'profit', (x) => money(x, true), true],
    ['Доходность', 'roi', (x) => pct(x, true), true],
    ['Шанс прибыли', 'p_profit', (x) => pct(x), false],
  ];
  const tbody = el('tbody');
  for (const [label, k, show, signed] of rows) {
    const a = bulk[k], b = live[k];
    const diff = typeof a === 'number' && typeof b === 'number' ? b - a : null;
    const diffText = diff === null ? '—' : k === 'roi' || k === 'p_profit' ? pct(diff, true) : money(diff, true);
    tbody.appendChild(el('tr', { 'data-field': k },
      el('td', null, tr(label)),
      el('td', { class: 'num ' + (signed ? signClass(a) : ''), 'data-role': 'bulk' }, show(a)),
      el('td', { class: 'num ' + (signed ? signClass(b) : ''), 'data-role': 'live' }, show(b)),
      el('td', { class: 'num ' + signClass(diff) }, diffText)));
  }
  return el('table', { class: 'grid compare', id: 'steam-compare' },
    el('thead', null, el('tr', null, el('th', null, ''), el('th', { class: 'num' }, tr('По спискам')),
      el('th', { class: 'num' }, tr('Вживую')), el('th', { class: 'num' }, tr('Разница')))),
    tbody);
}

function outcome(bulk, c) {
  const out = [];
  if (c.failed) {
    out.push(el('div', { class: 'error-box' }, tr(c.failed)));
    return out;
  }
  if (c.error_contract) out.push(el('div', { class: 'error-box', id: 'steam-contract-error' }, tr(c.error_contract)));
  else out.push(compare(bulk, c));
  const got = [
    tf('лесенок Steam: {0}', count(c.checked_inputs || 0)),
    tf('историй продаж: {0}', count(c.checked_outputs || 0)),
    c.checked_float ? tf('цен по float с CSFloat: {0}', count(c.checked_float)) : null,
    c.checked_market ? tf('списков Market.CSGO по float: {0}', count(c.checked_market)) : null,
  ].filter(Boolean);
  out.push(el('div', { class: 'muted small', id: 'steam-received' }, tf('Получено: {0}', got.join(', '))));
  if ((c.no_ladder || []).length)
    out.push(el('div', { class: 'list-line', id: 'steam-no-ladder' }, tf('Нет id предмета в Steam, лесенку цен не получить: {0}', c.no_ladder.join(', '))));
  if (c.error) out.push(el('div', { class: 'note bad', id: 'steam-error' }, tr(c.error)));
  return out;
}

function render() {
  const box = $('steam-check');
  const r = shownContract();
  box.hidden = !r;
  if (!r) return;
  const steam = (store.get('status') || {}).steam || {};
  const key = r.contract_key || JSON.stringify(r.spec);
  const busy = !!pending || !!steam.running;
  clear(box);
  box.appendChild(el('div', { class: 'section-title' }, tr('Проверка по живым данным'),
    el('span', { class: 'muted' }, tr('лесенки цен и история продаж Steam, цены по float с CSFloat и Market.CSGO'))));
  box.appendChild(el('div', { class: 'actions' },
    el('button', {
      class: 'btn', id: 'steam-check-run', disabled: busy,
      title: tr('Пересчитать этот контракт по живым данным: запросы идут с паузами, которых требует Steam'),
      onclick: check,
    }, pending === key ? tr('Проверяю…') : tr('Проверить по Steam'))));
  const bar = progress(steam);
  if (bar) box.appendChild(bar);
  const c = checks.get(key);
  if (c) box.appendChild(el('div', { id: 'steam-result' }, outcome(r, c)));
}

export const panel = {
  id: 'steamcheck',
  tab: 'contract',
  mount() {
    store.subscribe(['shown', 'money'], render);
    // The progress only while a check runs, and once more when it ends.
    let was = false;
    store.subscribe(['status'], (s) => {
      const running = !!((s.status || {}).steam || {}).running;
      if (!running) answered = false;
      if (running || was) render();
      was = running;
    });
  },
};
