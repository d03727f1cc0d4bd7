// The contract editor: skin search as you type (every loaded language), the
// rows of the contract with their checks, the rule and contract size as they
// are built, the buy and sell sources, and the evaluation of what was built.
// A contract opened from a scan or a favourite lands here with its sources.
import * as store from '../store.js';
import { $, el, clear, fillSelect, option, safeColor, thumb, showBox } from '../dom.js';
import { tr, tf } from '../lang.js';
import { get, post } from '../api.js';
import { BUY_SOURCES, SELL_SOURCES, VARIANTS } from '../labels.js';
import { flt, toDisplay, fromDisplay, currencySign, inputText, typedText } from '../money.js';
import { check, mark, read, showRefusal } from '../fields.js';
import { parseNumber } from '../format.js';
import { openContract, favouriteId, addFavourite } from '../contract.js';

const rows = [];
let nextId = 1;
const search = { seq: 0, items: [], sel: -1, timer: null };
let evaluated = false;
let busy = false;

// The wear band of a float inside a skin's own bands ([code, lo, hi] from
// the program), or null.
function wearOf(skin, f) {
  const bands = (skin && skin.wears) || [];
  for (let i = 0; i < bands.length; i++) {
    const [code, lo, hi] = bands[i];
    if (f >= lo - 1e-9 && (f < hi || (i === bands.length - 1 && f <= hi + 1e-9))) return code;
  }
  return null;
}

function floatRule(skin) {
  return skin ? { min: skin.min_float - 1e-9, max: skin.max_float + 1e-9, decimals: 2 } : { min: 0, max: 1, decimals: 2 };
}
function floatCheck(row) {
  const r = check(row.float, floatRule(row.skin));
  if (!r.ok && row.skin && isFinite(parseNumber(row.float)))
    return { ok: false, message: tf('Float этого скина — от {0} до {1}', flt(row.skin.min_float, 2), flt(row.skin.max_float, 2)) };
  return r;
}
function countRule(row) {
  const size = row.skin && row.skin.contract_size ? row.skin.contract_size : 10;
  return { min: 1, max: size, whole: true };
}
function countCheck(row) {
  const r = check(row.count, countRule(row));
  if (r.ok) return r;
  const size = countRule(row).max;
  return { ok: false, message: tf('Количество — целое число от 1 до {0}: контракт из {1} скинов', size, size) };
}
// An own price: what the program takes (up to 10 000 000 $), in the
// display currency.
const MAX_PRICE_USD = 10000000;
const priceRule = () => ({ min: 0, max: Number(toDisplay(MAX_PRICE_USD).toFixed(2)), blank: 'allow' });

// The editor's contract changed: an error about the old one goes, and the
// evaluation on screen no longer shows what the editor holds.
function changed(rerender) {
  showBox($('eval-error'), null);
  if (rerender) renderRows();
  else renderRule();
  save();
  const shown = store.get('shown');
  if (shown && !store.get('editorDirty')) store.set({ editorDirty: true });
}

// ---- search ----
function queueSearch() {
  clearTimeout(search.timer);
  search.timer = setTimeout(runSearch, 150);
}

async function runSearch() {
  const q = $('skin-search').value.trim();
  const seq = ++search.seq;
  if ([...q].length < 2) {
    search.items = [];
    showResults(false);
    return;
  }
  const r = await get('/api/skins?q=' + encodeURIComponent(q));
  if (seq !== search.seq) return;  // a newer query is on its way
  search.items = r.status === 200 && Array.isArray(r.data) ? r.data : [];
  search.sel = search.items.length ? 0 : -1;
  renderResults(r.status === 200 ? null : r.error);
}

function renderResults(error) {
  const list = clear($('search-results'));
  if (error) list.appendChild(el('div', { class: 'search-none' }, tr(error)));
  else if (!search.items.length) list.appendChild(el('div', { class: 'search-none' }, tr('Ничего не нашлось')));
  search.items.forEach((s, i) => {
    list.appendChild(el('div', {
      class: 'search-item' + (i === search.sel ? ' sel' : ''),
      style: `border-left-color:${safeColor(s.color)}`,
      'data-id': s.id,
      onmousedown: (e) => {
        e.preventDefault();
        pick(s);
      },
    }, thumb(s.image),
    el('div', { class: 'grow' },
      el('div', { class: 'name' }, s.name),
      s.matched ? el('div', { class: 'matched', 'data-role': 'matched' }, tf('найдено по названию: {0}', s.matched)) : null,
      el('div', { class: 'sub' }, `${tr(s.rarity)} · ${s.collection} · ${flt(s.min_float, 2)}–${flt(s.max_float, 2)}`,
        s.stattrak ? ' · ST' : '', s.souvenir ? ' · ' + tr('сувенир') : ''))));
  });
  showResults(true);
}

function showResults(on) {
  $('search-results').hidden = !on;
}

function searchKey(e) {
  const n = search.items.length;
  if (e.key === 'Escape') return showResults(false);
  if (!n) return;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    search.sel = (search.sel + (e.key === 'ArrowDown' ? 1 : n - 1)) % n;
    renderResults();
    const sel = $('search-results').querySelector('.sel');
    if (sel) sel.scrollIntoView({ block: 'nearest' });
  } else if (e.key === 'Enter' && search.sel >= 0) {
    e.preventDefault();
    pick(search.items[search.sel]);
  }
}

function pick(skin) {
  const rule = ruleOf();
  const size = skin.contract_size || 10;
  const last = rows[rows.length - 1];
  const lastFloat = last ? parseNumber(last.float) : NaN;
  const float = lastFloat >= skin.min_float && lastFloat <= skin.max_float
    ? last.float : inputText(Number(((skin.min_float + skin.max_float) / 2).toFixed(4)));
  const variant = last && last.variant === 'stattrak' && skin.stattrak ? 'stattrak' : 'normal';
  rows.push({
    id: nextId++, skin, skin_id: skin.id, name: skin.name, image: skin.image,
    variant, float, count: String(Math.max(1, size - rule.total)), price: '', priceUsd: null,
  });
  $('skin-search').value = '';
  search.items = [];
  showResults(false);
  changed(true);
}

// ---- rows ----
function ruleOf() {
  const known = rows.filter((r) => r.skin);
  const rarities = [...new Set(known.map((r) => r.skin.rarity_idx))];
  const total = rows.reduce((n, r) => n + (countCheck(r).ok ? Number(r.count) : 0), 0);
  const first = rarities.length === 1 ? known[0] : null;
  return { rarities, skin: first ? first.skin : null, total, size: first ? first.skin.contract_size : 10 };
}

function renderRule() {
  const box = clear($('rule'));
  if (!rows.length) {
    box.appendChild(el('span', { class: 'muted' }, tr('Контракт пуст: найди скин и добавь его.')));
    return;
  }
  const r = ruleOf();
  const problems = [];
  if (r.rarities.length > 1) problems.push(tr('Все скины должны быть одной редкости'));
  const st = rows.filter((x) => x.variant === 'stattrak').length;
  if (st && st !== rows.length) problems.push(tr('StatTrak нельзя смешивать с обычными скинами'));
  if (r.size === 5 && rows.some((x) => x.variant === 'souvenir')) problems.push(tr('Сувенирные скины на нож обменять нельзя'));
  if (r.skin) {
    box.appendChild(el('span', null,
      el('span', { class: 'rar', style: `background:${safeColor(r.skin.color)}` }), tr(r.skin.rarity), ' → ',
      el('span', { class: 'rar', style: `background:${safeColor(r.skin.rarity_out_color)}` }), tr(r.skin.rarity_out)));
  }
  const ok = r.total === r.size && !problems.length;
  box.appendChild(el('span', { class: 'size ' + (ok ? 'ok' : r.total > r.size ? 'bad' : ''), id: 'rule-size' }, tf('{0} из {1}', r.total, r.size)));
  if (r.total < r.size) box.appendChild(el('span', { class: 'muted' }, tf('добавь ещё {0}', r.size - r.total)));
  else if (r.total > r.size) box.appendChild(el('span', { class: 'bad' }, tf('лишних {0}', r.total - r.size)));
  else if (ok) box.appendChild(el('span', { class: 'ok' }, tr('можно считать')));
  if (r.size === 5) box.appendChild(el('span', { class: 'muted' }, tr('тайные меняются по 5 на нож или перчатки')));
  for (const p of problems) box.appendChild(el('span', { class: 'bad' }, p));
}

function renderRows() {
  const list = clear($('rows'));
  for (const row of rows) list.appendChild(rowNode(row));
  renderRule();
}

function hintText(row) {
  const s = row.skin;
  if (!s) return '';
  const f = parseNumber(row.float);
  const wear = floatCheck(row).ok ? wearOf(s, f) : null;
  return (wear ? `${wear} · ` : '') + tf('float от {0} до {1}', flt(s.min_float, 2), flt(s.max_float, 2));
}

function rowNode(row) {
  const s = row.skin;
  const variants = VARIANTS.filter(([v]) => v === 'normal' || v === row.variant || (s && s[v]));
  const input = (role, value, placeholder) =>
    el('input', { type: 'text', inputmode: role === 'count' ? 'numeric' : 'decimal', value, placeholder, 'data-role': role, autocomplete: 'off' });
  const floatInput = input('float', row.float);
  const countInput = input('count', row.count);
  const priceInput = input('price', row.price, tr('по рынку'));
  const hint = el('div', { class: 'hint', 'data-role': 'hint' }, hintText(row));
  const node = el('div', { class: 'row', style: s ? `border-left-color:${safeColor(s.color)}` : null, 'data-id': row.skin_id },
    el('div', { class: 'row-head' }, thumb(row.image),
      el('div', { class: 'info' },
        el('div', { class: 'name', title: row.name }, row.name),
        el('div', { class: 'sub' }, s ? `${tr(s.rarity)} · ${s.collection}` : '')),
      el('button', { class: 'icon-btn', title: tr('Убрать из контракта'), onclick: () => remove(row) }, '×')),
    el('div', { class: 'row-fields' },
      el('label', null, tr('Вариант'), variantSelect()),
      el('label', null, 'Float', floatInput),
      el('label', null, tr('Кол-во'), countInput),
      el('label', null, tf('Своя цена, {0}', currencySign()), priceInput)),
    hint);
  // While typing only the marks and the hint change, so the field keeps its
  // focus and caret.
  floatInput.addEventListener('input', () => {
    row.float = floatInput.value;
    const r = floatCheck(row);
    mark(floatInput, r.ok ? null : r.message);
    hint.textContent = hintText(row);
    changed(false);
  });
  countInput.addEventListener('input', () => {
    row.count = countInput.value;
    const r = countCheck(row);
    mark(countInput, r.ok ? null : r.message);
    changed(false);
  });
  priceInput.addEventListener('input', () => {
    row.price = priceInput.value;
    const r = check(row.price, priceRule());
    row.priceUsd = r.ok && r.value !== null ? fromDisplay(r.value) : null;
    mark(priceInput, r.ok ? null : r.message);
    changed(false);
  });
  function variantSelect() {
    const sel = el('select', { 'data-role': 'variant' }, variants.map(([v, label]) => option(v, tr(label), v === row.variant)));
    sel.addEventListener('change', () => {
      row.variant = sel.value;
      changed(false);
    });
    return sel;
  }
  return node;
}

function remove(row) {
  rows.splice(rows.indexOf(row), 1);
  changed(true);
}

// ---- evaluation ----
// Every field checked and marked; the request, or null when something is refused.
function request() {
  let ok = true;
  const spec = [];
  const nodes = $('rows').querySelectorAll('.row');
  rows.forEach((row, i) => {
    const node = nodes[i];
    const f = floatCheck(row), c = countCheck(row), p = check(row.price, priceRule());
    if (node) {
      mark(node.querySelector('[data-role=float]'), f.ok ? null : f.message);
      mark(node.querySelector('[data-role=count]'), c.ok ? null : c.message);
      mark(node.querySelector('[data-role=price]'), p.ok ? null : p.message);
    }
    if (!f.ok || !c.ok || !p.ok) {
      ok = false;
      return;
    }
    const out = { skin_id: row.skin_id, name: row.name, variant: row.variant, float: f.value, count: c.value };
    if (p.value !== null) out.price = Number((row.priceUsd === null ? fromDisplay(p.value) : row.priceUsd).toFixed(6));
    if (row.image) out.image = row.image;
    spec.push(out);
  });
  const minOut = read($('e-min-out'), { min: 0, whole: true, blank: 0 });
  if (minOut === undefined) ok = false;
  if (!ok) return null;
  return { spec, buy: $('e-buy').value, sell: $('e-sell').value, min_out_volume: minOut };
}

async function evaluate() {
  if (busy) return null;
  if (!rows.length) return showBox($('eval-error'), 'Сначала добавь скины в контракт');
  const req = request();
  if (!req) return showBox($('eval-error'), 'Исправь отмеченные поля');
  busy = true;
  $('evaluate').disabled = true;
  const r = await post('/api/evaluate', req);
  busy = false;
  $('evaluate').disabled = false;
  if (r.status !== 200 || !r.data) {
    // A refused own price is marked at every row's price field.
    const prices = [...$('rows').querySelectorAll('.row [data-role=price]')].filter((i) => i.value.trim() !== '');
    showRefusal(r, { min_out_volume: $('e-min-out'), price: prices }, $('eval-error'), { moneyFields: ['price'] });
    return null;
  }
  showBox($('eval-error'), null);
  const result = r.data;
  result.spec = req.spec;
  result.min_out_volume = req.min_out_volume;
  evaluated = true;
  if (renameFrom(result)) renderRows();
  openContract(result, 'editor', { pricedWith: result.priced_with });
  save();
  return result;
}

// The program names the inputs in the current language; rows that came from
// an earlier page (another language) take those names. True when a name changed.
function renameFrom(result) {
  let k = 0;
  let any = false;
  for (const row of rows) {
    const n = Number(row.count) || 0;
    if (n <= 0) continue;
    const input = (result.inputs || [])[k];
    k += n;
    if (!input || input.skin === row.name) continue;
    row.name = input.skin;
    if (input.image) row.image = input.image;
    any = true;
  }
  return any;
}

// Takes a contract from a scan row or a favourite, with its sources; its
// result is on screen already, so nothing is evaluated.
let pending = Promise.resolve();
function take(load) {
  pending = takeNow(load);
  return pending;
}
async function takeNow(load) {
  const c = load.contract || {};
  rows.length = 0;
  for (const s of c.spec || []) {
    const own = typeof s.price === 'number' ? s.price : null;
    rows.push({
      id: nextId++, skin: null, skin_id: s.skin_id, name: s.name || s.skin_id, image: s.image || null,
      variant: s.variant || 'normal', float: inputText(Number(s.float)), count: String(Number(s.count) || 1),
      price: priceText(own), priceUsd: own,
    });
  }
  if (c.buy) $('e-buy').value = c.buy;
  if (c.sell) $('e-sell').value = c.sell;
  const minOut = load.meta && load.meta.params ? load.meta.params.min_out_volume : c.min_out_volume;
  if (minOut !== undefined && minOut !== null) $('e-min-out').value = String(minOut);
  evaluated = true;
  renderRows();
  save();
  await resolveSkins();
}

function priceText(usd) {
  return usd === null ? '' : inputText(Number(toDisplay(usd).toFixed(2)));
}

// Own prices follow the display currency.
function currencyChanged() {
  for (const row of rows) if (row.priceUsd !== null) row.price = priceText(row.priceUsd);
  renderRows();
}

// Rows that came without their catalogue record (from a scan, a favourite
// or an earlier page) look it up by name.
async function resolveSkins() {
  const missing = rows.filter((r) => !r.skin);
  if (!missing.length) return;
  await Promise.all(missing.map(async (row) => {
    const r = await get('/api/skins?q=' + encodeURIComponent(row.name));
    const hit = r.status === 200 && Array.isArray(r.data) ? r.data.find((s) => s.id === row.skin_id) : null;
    if (hit) {
      row.skin = hit;
      row.name = hit.name;
      row.image = hit.image;
    }
  }));
  renderRows();
}

// The editor survives the page's reload after a language change.
function save() {
  try {
    sessionStorage.setItem('orvane.editor', JSON.stringify({
      rows: rows.map((r) => ({ skin_id: r.skin_id, name: r.name, image: r.image, variant: r.variant, float: r.float, count: r.count, price: r.priceUsd })),
      buy: $('e-buy').value, sell: $('e-sell').value, min_out: $('e-min-out').value, evaluated,
    }));
  } catch (e) {
    /* storage full or off: nothing to keep */
  }
}

async function restore() {
  let saved = null;
  try {
    saved = JSON.parse(sessionStorage.getItem('orvane.editor') || 'null');
  } catch (e) {
    saved = null;
  }
  if (!saved || !Array.isArray(saved.rows) || !saved.rows.length) return;
  for (const s of saved.rows) {
    const own = typeof s.price === 'number' ? s.price : null;
    rows.push({
      id: nextId++, skin: null, skin_id: s.skin_id, name: s.name, image: s.image, variant: s.variant || 'normal',
      float: typedText(s.float), count: String(s.count), price: priceText(own), priceUsd: own,
    });
  }
  if (saved.buy) $('e-buy').value = saved.buy;
  if (saved.sell) $('e-sell').value = saved.sell;
  if (saved.min_out !== undefined) $('e-min-out').value = saved.min_out;
  renderRows();
  // An evaluation brings the names in the page's language; a search by name
  // then finds the rest of each skin's record.
  if (saved.evaluated) await evaluate();
  await resolveSkins();
}

export const panel = {
  id: 'editor',
  tab: 'contract',
  mount() {
    fillSelect($('e-buy'), BUY_SOURCES, 'market');
    fillSelect($('e-sell'), SELL_SOURCES, 'market');
    const box = $('skin-search');
    box.addEventListener('input', queueSearch);
    box.addEventListener('keydown', searchKey);
    box.addEventListener('focus', () => search.items.length && showResults(true));
    document.addEventListener('mousedown', (e) => {
      if (!e.target.closest('.search')) showResults(false);
    });
    $('evaluate').addEventListener('click', evaluate);
    $('clear-rows').addEventListener('click', () => {
      rows.length = 0;
      changed(true);
    });
    for (const id of ['e-buy', 'e-sell']) $(id).addEventListener('change', () => changed(false));
    $('e-min-out').addEventListener('input', () => {
      read($('e-min-out'), { min: 0, whole: true, blank: 0 });
      changed(false);
    });
    renderRows();
    store.subscribe(['load'], (s) => take(s.load));
    store.subscribe(['money'], currencyChanged);
    store.subscribe(['ready'], () => restore());
    store.subscribe(['recompute'], async (s) => {
      const ask = s.recompute;
      await pending;
      const result = await evaluate();
      if (result && ask.refreshFavourite && favouriteId(result)) await addFavourite(result);
    });
  },
};
