// "Мои контракты": the contracts the trader made, newest first, each with
// the end of the received skin's trade hold counted down, what was received
// (chosen from the contract's outcomes), its prices now with its sales and
// the links to sell it, the sold price with the realised profit, and
// whether the hold-expiry notice reached the trader.
import * as store from '../store.js';
import { $, el, clear, setText, showBox, thumb, safeColor } from '../dom.js';
import { tr, tf } from '../lang.js';
import { scenarioLabel, specLabel, wearName } from '../labels.js';
import { money, pct, flt, count, signClass, timeText, fromDisplay, inputText, toDisplay, currencySign } from '../money.js';
import { read, mark, clearOnInput } from '../fields.js';
import { linkButtons } from '../links.js';
import { loadJournal, changeEntry, deleteEntry, refreshSales } from '../journal.js';
import { tabButton } from '../tabs.js';

const now = () => Date.now() / 1000;

function inHold(e) {
  return e.status === 'hold';
}

// "6 д 23 ч", "5 ч 12 мин", "3 мин".
function leftText(seconds) {
  const m = Math.max(1, Math.ceil(seconds / 60));
  const d = Math.floor(m / 1440), h = Math.floor((m % 1440) / 60), mm = m % 60;
  if (d > 0) return tf('{0} д {1} ч', d, h);
  if (h > 0) return tf('{0} ч {1} мин', h, mm);
  return tf('{0} мин', mm);
}

function holdText(e) {
  const left = Number(e.unlock_at) - now();
  if (left > 0) return tf('Можно продать через {0} — {1}', leftText(left), timeText(e.unlock_at));
  return tf('Можно продавать с {0}', timeText(e.unlock_at));
}

function statusBadge(e) {
  if (e.status === 'sold') return el('span', { class: 'badge', 'data-role': 'status' }, tr('Продан'));
  if (!inHold(e)) return el('span', { class: 'badge', 'data-role': 'status' }, e.status);
  const open = Number(e.unlock_at) <= now();
  return el('span', { class: 'badge ' + (open ? 'good' : 'warn'), 'data-role': 'status' }, open ? tr('Можно продавать') : tr('В холде'));
}

// The outcome the trader received, from the contract's outcomes.
function chooseResult(e) {
  const select = el('select', { 'data-role': 'result' },
    el('option', { value: '' }, tr('Что выпало?')),
    (e.outputs || []).map((o, i) => el('option', { value: String(i) }, `${o.skin} (${wearName(o.wear)}) · ${pct(o.prob)}`)));
  select.addEventListener('change', () => {
    const o = (e.outputs || [])[Number(select.value)];
    if (!select.value || !o) return;
    changeEntry(e.id, { result: { hash: o.name, skin: o.skin, wear: o.wear, float: o.float, image: o.image } });
  });
  return el('label', { class: 'inline' }, tr('Выпало'), ' ', select);
}

function received(e) {
  const r = e.result;
  if (!r) return el('div', { class: 'jrow' }, chooseResult(e));
  return el('div', { class: 'jrow' },
    el('div', { class: 'cell-name' }, thumb(r.image, 'sm'),
      el('div', null,
        el('div', { class: 'name', 'data-role': 'received' }, tf('Выпало: {0}', r.skin || r.hash || tr('скин'))),
        el('div', { class: 'sub' }, [r.wear ? wearName(r.wear) : null, typeof r.float === 'number' ? 'float ' + flt(r.float, 4) : null].filter(Boolean).join(' · ')))),
    el('button', { class: 'btn small ghost', 'data-role': 'result-reset', onclick: () => changeEntry(e.id, { result: null }) }, tr('Изменить')));
}

function salesText(s) {
  if (s === null || s === undefined) return tr('Продажи в Steam ещё не загружены');
  if (s.none) return tr('В Steam продаж не было');
  const parts = [tf('за 7 дн: {0}', count(s.n7 || 0))];
  if (s.m7 !== null && s.m7 !== undefined) parts.push(tf('медиана {0}', money(s.m7)));
  parts.push(tf('за 30 дн: {0}', count(s.n30 || 0)));
  if (s.m30 !== null && s.m30 !== undefined) parts.push(tf('медиана {0}', money(s.m30)));
  if (typeof s.min30 === 'number' && typeof s.max30 === 'number') parts.push(`${money(s.min30)} – ${money(s.max30)}`);
  // A time, not an amount.
  if (typeof s.last_sale === 'number' && s.last_sale > 0) parts.push(tf('последняя {0}', timeText(s.last_sale)));
  return parts.join(' · ');
}

function prices(e) {
  if (!e.result || !e.result.hash) return null;
  const busy = el('button', { class: 'btn small', 'data-role': 'sales', onclick: async () => {
    busy.disabled = true;
    busy.textContent = tr('Загружаю продажи…');
    await refreshSales(e.id);
  } }, tr('Обновить продажи'));
  return el('div', { class: 'jrow' },
    el('div', null,
      el('div', null, tr('Сейчас на руки: '), el('b', { 'data-role': 'now-net' }, money(e.now_net)),
        el('span', { class: 'muted' }, ' · ', tf('лот {0}', money(e.now_ask)), ' · ', tf('заявка {0}', money(e.now_bid)))),
      el('div', { class: 'muted small', 'data-role': 'sales-text' }, salesText(e.sales))),
    el('span', { class: 'grow' }),
    linkButtons(e.result.hash, 'sell'),
    busy);
}

function sale(e) {
  if (e.status === 'sold') {
    const gain = typeof e.sold_price === 'number' && typeof e.cost === 'number' ? e.sold_price - e.cost : null;
    return el('div', { class: 'jrow' },
      el('span', null, tf('Продан за {0}', money(e.sold_price)), ' · ', tr('прибыль '),
        el('b', { class: signClass(gain), 'data-role': 'realised' }, money(gain, true))),
      el('span', { class: 'grow' }),
      el('button', { class: 'btn small ghost', 'data-role': 'unsell', onclick: () => changeEntry(e.id, { status: 'hold', sold_price: null }) }, tr('Отменить продажу')));
  }
  const input = el('input', { type: 'text', inputmode: 'decimal', autocomplete: 'off', 'data-role': 'sold-price',
    value: e.now_net ? inputText(Number(toDisplay(e.now_net).toFixed(2))) : '' });
  clearOnInput(input);
  const sell = async () => {
    const v = read(input, { min: 0 });
    if (v === undefined) return;
    await changeEntry(e.id, { sold_price: fromDisplay(v), status: 'sold' });
  };
  input.addEventListener('keydown', (ev) => ev.key === 'Enter' && sell());
  return el('div', { class: 'jrow' },
    el('label', { class: 'inline' }, tf('Продал за, {0}', currencySign()), ' ', input),
    el('button', { class: 'btn small primary', 'data-role': 'sell', onclick: sell }, tr('Продан')));
}

function unlockControl(e) {
  if (!inHold(e)) return null;
  const d = new Date(Number(e.unlock_at) * 1000);
  const p = (n) => String(n).padStart(2, '0');
  const value = `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
  const input = el('input', { type: 'datetime-local', value, 'data-role': 'unlock' });
  input.addEventListener('change', () => {
    const t = new Date(input.value).getTime() / 1000;
    if (!isFinite(t) || t <= 0) return mark(input, tr('Укажи дату и время'));
    // The hold starts with the contract: an end before it is a typo.
    if (typeof e.created === 'number' && t < e.created) return mark(input, tf('Конец холда раньше даты контракта ({0})', timeText(e.created)));
    changeEntry(e.id, { unlock_at: t });
  });
  return el('label', { class: 'inline muted small' }, tr('Конец холда'), ' ', input);
}

function noteLine(e) {
  if (!e.notified) return null;
  if (e.note) return el('div', { class: 'note bad', 'data-role': 'note' }, tf('Уведомление дошло не везде: {0}', tr(e.note)));
  return el('div', { class: 'muted small', 'data-role': 'note' }, tr('Уведомление о конце холда отправлено'));
}

function card(e) {
  return el('div', { class: 'jcard panel', 'data-id': e.id },
    el('div', { class: 'jhead' },
      el('span', { class: 'title' },
        el('span', { class: 'rar', style: `background:${safeColor(e.rarity_out_color)}` }), e.rarity_in ? `${tr(e.rarity_in)} → ${tr(e.rarity_out)}` : tr('Контракт')),
      el('span', { class: 'badge' }, scenarioLabel(e.buy, e.sell)),
      statusBadge(e),
      el('span', { class: 'muted small' }, tf('сделан {0}', timeText(e.created))),
      el('span', { class: 'grow' }),
      el('button', { class: 'icon-btn', title: tr('Удалить из журнала'), 'data-role': 'delete', onclick: () => deleteEntry(e.id) }, '×')),
    el('div', { class: 'sub', title: specLabel(e.spec) }, specLabel(e.spec)),
    el('div', { class: 'jrow' },
      el('span', null, tf('Вложено {0}', money(e.cost))),
      el('span', null, tf('ожидание {0}', money(e.ev))),
      el('span', { class: signClass(e.profit) }, tf('ожидаемая прибыль {0}', money(e.profit, true)))),
    inHold(e) ? el('div', { class: 'jrow' }, el('b', { 'data-role': 'countdown' }, holdText(e)), el('span', { class: 'grow' }), unlockControl(e)) : null,
    received(e),
    prices(e),
    sale(e),
    noteLine(e));
}

function render() {
  const j = store.get('journal') || { list: [] };
  const list = j.list || [];
  const badge = tabButton('journal') && tabButton('journal').querySelector('.count');
  const holding = list.filter(inHold).length;
  if (badge) setText(badge, holding ? String(holding) : '');
  showBox($('journal-error'), j.error);
  const box = clear($('journal-list'));
  $('journal-empty').hidden = list.length > 0;
  for (const e of list) box.appendChild(card(e));
}

// The countdowns move on their own between changes.
function tick() {
  const j = store.get('journal');
  if (!j) return;
  for (const e of j.list || []) {
    if (!inHold(e)) continue;
    const node = document.querySelector(`.jcard[data-id="${CSS.escape(e.id)}"] [data-role=countdown]`);
    if (node) setText(node, holdText(e));
  }
}

export const panel = {
  id: 'journal',
  tab: 'journal',
  mount() {
    store.subscribe(['journal', 'money'], render);
    store.subscribe(['ready'], () => loadJournal());
    setInterval(tick, 30000);
  },
  onShow() {
    loadJournal();
  },
};
