// Scans: the form (from the program's defaults, every field checked), the
// progress of a running scan, and the last result of each scenario in a
// table with filters, sorting, pages, stale marks and CSV export.
//
// The table reads the light table form of a result (no segments or rows per
// contract); a row opened or kept as a favourite is read whole. The status
// names the result held under each scenario (`scan.held`: saved_at, rev), so
// a new result is read the moment the program holds it, and a verification's
// changes are read as the changed rows only (`since`).
import * as store from '../store.js';
import { $, el, clear, fillSelect, safeColor, setText, showBox, thumb } from '../dom.js';
import { tr, tf, lang } from '../lang.js';
import { get, post } from '../api.js';
import { BUY_SOURCES, SELL_SOURCES, scenarioLabel, specLabel } from '../labels.js';
import { money, moneyOther, showOther, pct, flt, num, count, signClass, timeText, toDisplay, fromDisplay, inputText, moneyAmount, currencySign, useRub } from '../money.js';
import { readAll, read as readField, mark, showRefusal, clearOnInput, check } from '../fields.js';
import { pollFast } from '../status.js';
import { openContract, favouriteId, addFavourite, removeFavourite } from '../contract.js';
import { addToJournal } from '../journal.js';
import { staleness, staleText, termsText, termsKey } from '../stale.js';
import { csvText, round, download } from '../csv.js';
import { notice } from '../notices.js';
import { verifyMark, verifyState, beforeLine } from '../verify_marks.js';
import { compactName, queryWords, wordsMatch } from '../search.js';

const SORTS = [
  ['roi', 'Доходность'],
  ['profit', 'Прибыль'],
  ['p_profit', 'Шанс прибыли'],
  ['stable', 'Стабильные'],
];
const PAGE = 100;
// Sorting the verification column: verified first, unchecked last.
const VERIFY_ORDER = { verified: 4, partial: 3, slow: 2, pruned: 1 };

const held = {};     // scenario key -> result in table form
const missing = {};  // scenario key -> true when the program holds none
const reading = new Set();
let defaults = null;  // the program's scan defaults, from the status
let formFilled = false;
let running = false;
let started = null;   // {key, savedAt} of the scan the page started
let terms = '';       // the status's terms, to mark results when they change
let sort = { col: null, asc: false };
const filter = { words: [], collection: '', minProfit: null, maxPrice: null };
let page = 0;

function key() {
  return `${$('s-buy').value}>${$('s-sell').value}`;
}

// ---- the form ----
// The largest budget the program takes, in US dollars.
const MAX_BUDGET_USD = 10000000;

function formFields() {
  const order = $('s-buy').value === 'order';
  const f = {
    budget: [$('s-budget'), { min: 0, max: Number(toDisplay(MAX_BUDGET_USD).toFixed(2)), blank: 0 }],
    min_volume: [$('s-min-volume'), { min: 0, whole: true }],
    min_out_volume: [$('s-min-out'), { min: 0, whole: true }],
    float_pos: [$('s-float-pos'), { min: 0, max: 1 }],
    min_p_profit: [$('s-min-p'), { min: 0, max: 100 }],
    limit: [$('s-limit'), { min: 1, max: 3000, whole: true }],
  };
  if (order) {
    f.order_min_lots = [$('s-order-lots'), { min: 0, whole: true }];
    f.order_max_days = [$('s-order-days'), { min: 0 }];
  }
  return f;
}

function fieldInputs() {
  const out = {};
  for (const [name, [input]] of Object.entries(formFields())) out[name] = input;
  return out;
}

// Fills the form from parameters; a key they lack takes the program's default.
function fillForm(d) {
  if (!defaults) return;
  const v = (k) => (d[k] === undefined ? defaults[k] : d[k]);
  $('s-buy').value = v('buy');
  $('s-sell').value = v('sell');
  $('s-budget').value = Number(v('budget')) ? inputText(Number(toDisplay(v('budget')).toFixed(2))) : '0';
  $('s-min-volume').value = inputText(v('min_volume'));
  $('s-min-out').value = inputText(v('min_out_volume'));
  $('s-float-pos').value = inputText(v('float_pos'));
  $('s-min-p').value = inputText(Number((v('min_p_profit') * 100).toFixed(2)));
  $('s-sort').value = v('sort');
  $('s-limit').value = inputText(v('limit'));
  $('s-order-lots').value = inputText(v('order_min_lots'));
  $('s-order-days').value = inputText(v('order_max_days'));
  $('s-stattrak').checked = !!v('stattrak');
  $('s-souvenir').checked = !!v('souvenir');
  $('s-mix').checked = !!v('mix');
  $('s-mix-max').value = String(v('mix_max') || 2);
  mixChanged();
  for (const [input] of Object.values(formFields())) mark(input, null);
  scenarioChanged();
}

// The scan parameters from the form, or null when a field is refused.
function params() {
  const { ok, values } = readAll(formFields());
  if (!ok) return null;
  const p = {
    buy: $('s-buy').value,
    sell: $('s-sell').value,
    budget: fromDisplay(values.budget),
    min_volume: values.min_volume,
    min_out_volume: values.min_out_volume,
    float_pos: values.float_pos,
    stattrak: $('s-stattrak').checked,
    souvenir: $('s-souvenir').checked,
    mix: $('s-mix').checked,
    min_p_profit: values.min_p_profit / 100,
    sort: $('s-sort').value,
    limit: values.limit,
  };
  // Only above 2: the program's default scan is the one of pairs.
  if (p.mix && Number($('s-mix-max').value) > 2) p.mix_max = Number($('s-mix-max').value);
  if (p.buy === 'order') {
    p.order_min_lots = values.order_min_lots;
    p.order_max_days = values.order_max_days;
  }
  return p;
}

// Wider mixes are a kind of mix: without mixes there is nothing to choose.
function mixChanged() {
  $('s-mix-max').disabled = !$('s-mix').checked;
}

// A note under a field, in the field's own label (not a refusal).
function hint(input, text) {
  const holder = input.closest('label') || input.parentNode;
  let n = holder.querySelector(':scope > .field-hint');
  if (!text) {
    if (n) n.remove();
    return;
  }
  if (!n) {
    n = el('span', { class: 'field-hint', 'data-role': 'hint' });
    holder.appendChild(n);
  }
  if (n.textContent !== text) n.textContent = text;
}

// With buy orders the scan takes the middle of each wear for the inputs'
// float and at least the order's least lots for the inputs: the fields say
// so while they hold another value, instead of the parameters line alone.
function orderHints() {
  const order = $('s-buy').value === 'order';
  const pos = check($('s-float-pos').value, { min: 0, max: 1 });
  hint($('s-float-pos'), order && pos.ok && Math.abs(pos.value - 0.5) > 1e-9
    ? tf('С заявками в Steam поиск берёт {0}: заявка покупает вход с любым float его износа, в среднем — середину', num(0.5, 2)) : null);
  const lots = check($('s-order-lots').value, { min: 0, whole: true });
  const least = check($('s-min-volume').value, { min: 0, whole: true });
  hint($('s-min-volume'), order && lots.ok && least.ok && least.value < lots.value
    ? tf('С заявками в Steam поиск берёт {0} — «Мин. лотов для заявок»: на редком скине заявка исполняется слишком долго', count(lots.value)) : null);
}

function scenarioChanged() {
  store.set({ scanKey: key() });
  const order = $('s-buy').value === 'order';
  for (const n of document.querySelectorAll('.order-only')) n.hidden = !order;
  orderHints();
  page = 0;
  render();
  follow(store.get('status') || {});
}

function showError(text) {
  showBox($('scan-error'), text);
}

async function start(p) {
  showError(null);
  p = p || params();
  if (!p) return showError('Исправь отмеченные поля');
  const r = await post('/api/scan', p);
  if (r.status !== 200) return showRefusal(r, fieldInputs(), $('scan-error'), { moneyFields: ['budget'] });
  const k = `${p.buy}>${p.sell}`;
  const digest = (((store.get('status') || {}).scan || {}).held || {})[k];
  started = { key: k, savedAt: digest ? digest.saved_at : null };
  running = true;
  showProgress(0);
  $('scan-start').disabled = true;
  pollFast();
}

// ---- progress ----
function showProgress(p, saving) {
  $('scan-progress').hidden = false;
  $('scan-mini').hidden = false;
  $('scan-bar').style.width = (p * 100).toFixed(1) + '%';
  const text = saving ? tr('Результат готов, сохраняю его…')
    : p >= 1 ? tr('Считаю лучших кандидатов полностью…') : tf('Ищу контракты… {0}%', Math.floor(p * 100));
  setText($('scan-progress-text'), text);
  setText($('scan-mini'), text);
}

function onStatus(s) {
  if (s.defaults && !defaults) {
    defaults = Object.assign({}, s.defaults);
    if (!formFilled) fillForm(defaults);
    formFilled = true;
  }
  const scan = s.scan || {};
  const was = running;
  running = !!scan.running;
  $('scan-start').disabled = running;
  if (running) {
    // The result is held (and on screen) before its file is written.
    const digest = started && (scan.held || {})[started.key];
    const saving = !!(digest && digest.saved_at !== started.savedAt);
    showProgress(Math.max(0, Math.min(1, Number(scan.progress) || 0)), saving);
  } else {
    $('scan-progress').hidden = true;
    $('scan-mini').hidden = true;
    started = null;
  }
  if (was && !running && scan.error) showError(scan.error);
  const t = termsKey(s);
  if (t !== terms) {
    terms = t;
    render();
  }
  follow(s);
}

// Reads the shown scenario's result when the program holds another one
// than the page (a new scan: whole; a verification's changes: the changed
// rows only).
function follow(s) {
  const k = key();
  const digest = ((s.scan || {}).held || {})[k];
  const mine = held[k];
  if (!digest) {
    if (s.scan && !missing[k]) {
      missing[k] = true;
      delete held[k];
      render();
    }
    return;
  }
  if (!mine || mine.saved_at !== digest.saved_at || (mine.results || []).length !== digest.count) {
    if (!mine || mine.saved_at !== digest.saved_at) performance.mark('scan-result-held', { detail: { savedAt: digest.saved_at } });
    read(k, true);
  } else if ((digest.rev || 0) !== (mine.rev || 0)) {
    read(k, false);
  }
}

async function read(k, whole) {
  if (reading.has(k)) return;
  reading.add(k);
  try {
    const mine = held[k];
    const since = !whole && mine ? `&since=${Number(mine.rev) || 0}` : '';
    const r = await get(`/api/scan_result?key=${encodeURIComponent(k)}&view=table${since}`, 60000);
    if (r.status !== 200 || !r.data) return;
    const d = r.data;
    if (d.partial) {
      const now = held[k];
      if (!now || d.saved_at !== now.saved_at || d.count !== (now.results || []).length) {
        reading.delete(k);
        return read(k, true);
      }
      for (const [i, row] of d.changed || []) if (i >= 0 && i < now.results.length) now.results[i] = row;
      now.rev = d.rev;
      if ((d.changed || []).length && k === key()) render();
      return;
    }
    if (!d.results) {
      delete held[k];
      missing[k] = true;
      if (k === key()) render();
      return;
    }
    performance.mark('scan-result-read', { detail: { savedAt: d.saved_at } });
    const fresh = !held[k] || held[k].saved_at !== d.saved_at;
    held[k] = d;
    delete missing[k];
    if (fresh) page = 0;
    if (k === key()) {
      render();
      performance.mark('scan-table-shown', { detail: { savedAt: d.saved_at } });
    }
  } finally {
    reading.delete(k);
  }
}

// The parameters a result was searched with, as one line.
function paramsText(p) {
  if (!p || typeof p !== 'object') return '';
  const parts = [
    Number(p.budget) > 0 ? tf('бюджет {0}', money(Number(p.budget))) : tr('без бюджета'),
    tf('лотов входа от {0}', count(Number(p.min_volume) || 0)),
    tf('продаж исхода от {0}', count(Number(p.min_out_volume) || 0)),
    tf('float в износе {0}', flt(Number(p.float_pos), 2)),
    Number(p.min_p_profit) > 0 ? tf('шанс прибыли от {0}', pct(Number(p.min_p_profit))) : null,
    p.stattrak ? 'StatTrak' : null,
    p.souvenir ? tr('сувенирные') : null,
    p.mix ? (Number(p.mix_max) > 2 ? tf('смеси до {0} коллекций', count(Number(p.mix_max))) : tr('смеси')) : null,
  ];
  return tf('параметры: {0}', parts.filter(Boolean).join(', '));
}

// ---- table ----
// How long the scan took, in the page's number format: "за 0,4 с",
// "за 12 с", and for the quickest "быстрее 0,1 с" rather than "за 0 с".
function secondsText(seconds) {
  if (seconds < 0.05) return tf('быстрее {0} с', num(0.1, 1));
  return tf('за {0} с', num(seconds, seconds < 10 ? 1 : 0));
}

function columns() {
  return [
    { id: 'name', label: tr('Контракт'), get: (r) => specLabel(r.spec), text: true },
    { id: 'rarity', label: tr('Выпадет'), get: (r) => r.rarity_out_idx },
    { id: 'cost', label: tr('Стоимость'), get: (r) => r.cost, num: true },
    { id: 'ev', label: tr('Ожид.'), title: tr('Ожидание'), get: (r) => r.ev, num: true },
    { id: 'profit', label: tr('Прибыль'), get: (r) => r.profit, num: true },
    { id: 'roi', label: tr('Доходность'), get: (r) => r.roi, num: true },
    { id: 'p_profit', label: tr('Шанс'), title: tr('Шанс прибыли'), get: (r) => r.p_profit, num: true },
    { id: 'safe', label: tr('Окно'), title: tr('Контракт в безопасном окне float'), get: (r) => (r.safe ? 1 : 0) },
    { id: 'check', label: tr('Проверка'), title: tr('Проверка по живым данным'), get: (r) => VERIFY_ORDER[(verifyState(r) || {}).kind] || 0 },
  ];
}

function matches(r) {
  if (filter.words.length) {
    // The contract's names as shown, its collections and the inputs' English
    // market names, so "bizon" finds "ПП-19 «Бизон»".
    const names = [specLabel(r.spec), ...(r.collections || []), ...(r.input_names || [])].map(compactName);
    if (!wordsMatch(filter.words, names)) return false;
  }
  if (filter.collection && !(r.collections || []).includes(filter.collection)) return false;
  if (filter.minProfit !== null && !(r.profit >= filter.minProfit - 1e-9)) return false;
  if (filter.maxPrice !== null && !(r.input_price_max <= filter.maxPrice + 1e-9)) return false;
  return true;
}

// The rows as shown: filtered, then sorted (ties in the program's order).
function shownRows(result) {
  const rows = (result.results || []).map((r, i) => ({ r, i })).filter(({ r }) => matches(r));
  const col = columns().find((c) => c.id === sort.col);
  if (!col) return rows;
  const dir = sort.asc ? 1 : -1;
  rows.sort((a, b) => {
    const x = col.get(a.r), y = col.get(b.r);
    const c = col.text ? String(x).localeCompare(String(y)) : (x ?? -Infinity) - (y ?? -Infinity);
    return c * dir || a.i - b.i;
  });
  return rows;
}

function renderCollections(result) {
  const select = $('f-collection');
  const all = new Set();
  for (const r of result.results || []) for (const c of r.collections || []) all.add(c);
  const list = [...all].sort((a, b) => a.localeCompare(b));
  const want = ['', ...list].join('\u0001');
  if (select.dataset.list !== want) {
    select.dataset.list = want;
    clear(select);
    select.appendChild(el('option', { value: '' }, tr('Все коллекции')));
    for (const c of list) select.appendChild(el('option', { value: c }, c));
  }
  if (filter.collection && !all.has(filter.collection)) filter.collection = '';
  select.value = filter.collection;
}

function render() {
  const k = key();
  const [buy, sell] = k.split('>');
  setText($('scan-title'), tf('Сценарий: {0}', scenarioLabel(buy, sell)));
  const wrap = clear($('scan-table-wrap'));
  const empty = $('scan-empty');
  const result = held[k];
  const staleBox = $('scan-stale');
  $('scan-tools').hidden = !result || !(result.results || []).length;
  clear($('scan-pager'));
  if (!result) {
    setText($('scan-meta'), '');
    setText($('scan-terms'), '');
    staleBox.hidden = true;
    empty.hidden = false;
    empty.textContent = missing[k]
      ? tr('По этому сценарию ещё не искали. Нажми «Найти контракты».')
      : tr('Загружаю результаты…');
    return;
  }
  const rows = result.results || [];
  const meta = [
    tf('найдено {0}', count(rows.length)),
    tf('проверено вариантов: {0}', count(result.combos || 0)),
    typeof result.seconds === 'number' ? secondsText(result.seconds) : null,
    result.saved_at ? tf('поиск от {0}', timeText(result.saved_at)) : null,
  ].filter(Boolean).join(' · ');
  setText($('scan-meta'), meta);
  setText($('scan-terms'), [paramsText(result.params), termsText(result.priced_with)].filter(Boolean).join(' · '));
  const stale = staleText(staleness(result.priced_with));
  staleBox.hidden = !stale;
  setText($('scan-stale-text'), stale);
  empty.hidden = rows.length > 0;
  if (!rows.length) {
    empty.textContent = tr('Выгодных контрактов не нашлось. Попробуй другой сценарий, бюджет или меньший порог продаж.');
    return;
  }
  renderCollections(result);
  const list = shownRows(result);
  const pages = Math.max(1, Math.ceil(list.length / PAGE));
  page = Math.min(page, pages - 1);
  if (!list.length) {
    empty.hidden = false;
    empty.textContent = tr('Под фильтр не подходит ни один контракт.');
  }
  const cols = columns();
  const headRow = el('tr', null, el('th', null, ''));
  for (const c of cols) {
    const sorted = sort.col === c.id;
    headRow.appendChild(el('th', {
      class: 'sort' + (c.num ? ' num' : '') + (sorted ? ' sorted' + (sort.asc ? ' asc' : '') : ''),
      'data-col': c.id, title: c.title || c.label,
      onclick: () => sortBy(c.id),
    }, el('span', { class: 'lbl' }, c.label)));
  }
  const tbody = el('tbody');
  const frag = document.createDocumentFragment();
  for (const { r, i } of list.slice(page * PAGE, (page + 1) * PAGE)) frag.appendChild(rowNode(r, i, result));
  tbody.appendChild(frag);
  const cg = el('colgroup', null, ['star', 'name', 'rarity', 'cost', 'ev', 'profit', 'roi', 'chance', 'window', 'check'].map((c) => el('col', { class: 'c-' + c })));
  wrap.appendChild(el('table', { class: 'grid fixed', id: 'scan-table' }, cg, el('thead', null, headRow), tbody));
  renderPager(list.length, pages);
}

function renderPager(total, pages) {
  const box = $('scan-pager');
  const from = total ? page * PAGE + 1 : 0;
  const to = Math.min(total, (page + 1) * PAGE);
  box.appendChild(el('span', { class: 'muted', id: 'scan-shown' }, tf('показано {0}–{1} из {2}', from, to, total)));
  if (pages <= 1) return;
  const go = (p) => {
    page = p;
    render();
    $('scan-table-wrap').scrollTop = 0;
  };
  box.appendChild(el('button', { class: 'btn small', disabled: page === 0, onclick: () => go(page - 1), 'data-role': 'prev' }, '‹'));
  for (let p = 0; p < pages; p++) box.appendChild(el('button', { class: 'btn small' + (p === page ? ' on' : ''), onclick: () => go(p), 'data-page': p }, String(p + 1)));
  box.appendChild(el('button', { class: 'btn small', disabled: page >= pages - 1, onclick: () => go(page + 1), 'data-role': 'next' }, '›'));
}

function rowNode(r, index, result) {
  const favId = favouriteId(r);
  const star = el('button', {
    class: 'icon-btn' + (favId ? ' on' : ''), title: favId ? tr('Убрать из избранного') : tr('В избранное'), 'data-role': 'fav',
    onclick: (e) => {
      e.stopPropagation();
      if (favId) removeFavourite(favId);
      else keep(index);
    },
  }, favId ? '★' : '☆');
  const journal = el('button', {
    class: 'icon-btn', title: tr('В журнал: я сделал этот контракт'), 'data-role': 'journal',
    onclick: (e) => {
      e.stopPropagation();
      record(index);
    },
  }, '✎');
  const cart = el('button', {
    class: 'icon-btn', title: tr('Собрать покупку: лоты для этого контракта'), 'data-role': 'buy-list',
    onclick: (e) => {
      e.stopPropagation();
      buyList(index);
    },
  }, '$');
  const first = (r.spec || [])[0] || {};
  const sub = (r.spec || []).map((s, j) => `${(r.spec_wears || [])[j] || ''} ${flt(Number(s.float), 4)}`.trim()).join(' + ');
  const collections = (r.collections || []).join(' + ');
  const other = showOther('table');
  const m = (v, signed) => [money(v, signed), other ? el('div', { class: 'muted' }, moneyOther(v, signed)) : null];
  return el('tr', { class: 'click', 'data-index': index, onclick: () => open(index) },
    el('td', { class: 'row-actions' }, star, journal, cart),
    el('td', null, el('div', { class: 'cell-name' }, thumb(first.image, 'sm'),
      el('div', null,
        el('div', { class: 'name', title: specLabel(r.spec) }, (r.stattrak ? 'StatTrak™ ' : '') + specLabel(r.spec)),
        el('div', { class: 'sub', title: collections }, sub + (collections ? ' · ' + collections : '')),
        r.edge ? el('div', null, el('span', { class: 'flag', 'data-field': 'edge', title: tr('Float исхода у самой границы износа: игра может дать соседний износ. Оба износа — в расчёте контракта') }, tr('на границе износа'))) : null))),
    el('td', { title: tr(r.rarity_out) }, el('span', { class: 'rar', style: `background:${safeColor(r.rarity_out_color)}` }), el('span', { class: 'rar-name' }, tr(r.rarity_out))),
    el('td', { class: 'num' }, m(r.cost)),
    el('td', { class: 'num' }, m(r.ev)),
    el('td', { class: 'num ' + signClass(r.profit), 'data-field': 'profit' }, m(r.profit, true), beforeLine(r)),
    el('td', { class: 'num ' + signClass(r.roi) }, pct(r.roi, true)),
    el('td', { class: 'num' }, pct(r.p_profit)),
    el('td', null, r.safe ? el('span', { class: 'pos', title: tr('Контракт в безопасном окне float') }, '✓') : el('span', { class: 'muted' }, '—'),
      r.preliminary ? el('span', { class: 'flag', title: tr('Цены продажи в Steam взяты по лотам; по истории продаж их уточнит проверка') }, tr('предв.')) : null),
    el('td', { 'data-field': 'verify' }, verifyMark(r)));
}

// One whole row of the held result, with the terms of its scan; null when
// the program holds another scan by now (the table is read again).
async function wholeRow(index) {
  const k = key();
  const result = held[k];
  if (!result) return null;
  const r = await get(`/api/scan_result?key=${encodeURIComponent(k)}&row=${index}`, 30000);
  if (r.status !== 200 || !r.data || !r.data.row || r.data.saved_at !== result.saved_at) {
    notice('Результат поиска обновился: открой строку ещё раз', 'info', 'scan-moved');
    follow(store.get('status') || {});
    return null;
  }
  const row = r.data.row;
  row.priced_with = result.priced_with;
  if (result.params && result.params.min_out_volume !== undefined) row.min_out_volume = result.params.min_out_volume;
  return { row, result };
}

async function open(index) {
  const got = await wholeRow(index);
  if (!got) return;
  openContract(got.row, 'scan', { pricedWith: got.result.priced_with, savedAt: got.result.saved_at, scanKey: key(), params: got.result.params });
}

// Opens the row's contract and asks for its buy list.
let buyRequests = 0;
async function buyList(index) {
  await open(index);
  store.set({ buyRequest: ++buyRequests });
}

async function record(index) {
  const got = await wholeRow(index);
  if (got) await addToJournal(got.row);
}

async function keep(index) {
  const got = await wholeRow(index);
  if (got) await addFavourite(got.row);
}

function sortBy(col) {
  if (sort.col === col) {
    if (sort.asc) sort = { col: null, asc: false };  // third click: the program's order
    else sort.asc = true;
  } else sort = { col, asc: false };
  render();
}

// ---- filters and export ----
function readFilters() {
  filter.words = queryWords($('f-text').value);
  filter.collection = $('f-collection').value;
  const minProfit = readField($('f-min-profit'), { blank: 'allow' });
  const maxPrice = readField($('f-max-price'), { min: 0, blank: 'allow' });
  if (minProfit !== undefined) filter.minProfit = minProfit === null ? null : fromDisplay(minProfit);
  if (maxPrice !== undefined) filter.maxPrice = maxPrice === null ? null : fromDisplay(maxPrice);
  page = 0;
  render();
}

function exportCsv() {
  const result = held[key()];
  if (!result) return;
  // Amounts in the display currency rounded as on screen (in roubles, the
  // dollar cost and profit follow), floats as the table writes them, in the
  // page's language's separator and decimal mark.
  const sign = currencySign();
  const usd = useRub();
  const head = [tr('Контракт'), 'StatTrak', tr('Выпадет'), tr('Коллекции'), 'Float', tf('Стоимость, {0}', sign), tf('Ожидание, {0}', sign),
    tf('Прибыль, {0}', sign), tr('Доходность, %'), tr('Шанс прибыли, %'), tf('Самый дорогой вход, {0}', sign), tr('В безопасном окне'), tr('Предварительно'),
    tr('Проверка'), tf('Прибыль до проверки, {0}', sign)];
  const rows = [usd ? head.concat([tr('Стоимость, $'), tr('Прибыль, $')]) : head];
  for (const { r } of shownRows(result)) {
    rows.push([specLabel(r.spec), !!r.stattrak, tr(r.rarity_out), (r.collections || []).join(' + '),
      (r.spec || []).map((s) => flt(Number(s.float), 4)).join(' + '), moneyAmount(r.cost), moneyAmount(r.ev), moneyAmount(r.profit),
      round(r.roi * 100, 2), round(r.p_profit * 100, 2), moneyAmount(r.input_price_max), !!r.safe, !!r.preliminary,
      verifyState(r) ? tr(verifyState(r).label) : '', typeof r.before_profit === 'number' ? moneyAmount(r.before_profit) : '',
      ...(usd ? [round(r.cost, 2), round(r.profit, 2)] : [])]);
  }
  const [buy, sell] = key().split('>');
  const stamp = timeText(result.saved_at).replace(/[-: ]/g, '');
  download(`orvane-scan-${buy}-${sell}-${stamp}.csv`, csvText(rows, lang));
}

export const panel = {
  id: 'scans',
  tab: 'scan',
  mount() {
    fillSelect($('s-buy'), BUY_SOURCES, 'market');
    fillSelect($('s-sell'), SELL_SOURCES, 'market');
    fillSelect($('s-sort'), SORTS, 'roi');
    fillSelect($('s-mix-max'), [2, 3, 4, 5].map((n) => [String(n), String(n)]), '2');
    $('s-mix').addEventListener('change', mixChanged);
    store.set({ scanKey: key() });
    for (const id of ['s-buy', 's-sell']) $(id).addEventListener('change', scenarioChanged);
    for (const id of ['s-float-pos', 's-min-volume', 's-order-lots']) $(id).addEventListener('input', orderHints);
    $('scan-start').addEventListener('click', () => start());
    $('scan-defaults').addEventListener('click', () => fillForm(defaults || {}));
    $('scan-again').addEventListener('click', () => {
      const result = held[key()];
      if (result && result.params) start(Object.assign({}, result.params));
    });
    const inputs = [...Object.values(formFields()).map(([i]) => i), $('s-order-lots'), $('s-order-days')];
    clearOnInput(...inputs);
    // The form's message goes once no field is refused any more.
    for (const i of inputs) i.addEventListener('input', () => {
      if (!inputs.some((x) => x.classList.contains('bad'))) showError(null);
    });
    for (const id of ['f-text', 'f-min-profit', 'f-max-price']) $(id).addEventListener('input', readFilters);
    $('f-collection').addEventListener('change', readFilters);
    $('scan-csv').addEventListener('click', exportCsv);
    store.subscribe(['status'], (s) => onStatus(s.status || {}));
    store.subscribe(['money', 'favourites'], () => render());
  },
  onShow() {
    follow(store.get('status') || {});
  },
};
