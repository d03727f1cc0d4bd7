// Actions on contracts that several panels offer: open one (the editor takes
// its inputs and sources, the evaluation shows its numbers), know and change
// whether it is a favourite, and write it out as text or CSV.
import * as store from './store.js';
import { get, post } from './api.js';
import { notice } from './notices.js';
import { tr, tf, ru, lang } from './lang.js';
import { money, pct, flt, floatRange, floatDecimals, moneyAmount, currencySign, useRub } from './money.js';
import { scenarioLabel, sourceLabel, specLabel } from './labels.js';
import { csvText, round } from './csv.js';

let loads = 0;

// Shows a contract: its result in the evaluation and its inputs and sources
// in the editor. origin is 'editor', 'scan' or 'fav'; meta carries where it
// came from ({pricedWith, savedAt, scanKey, params, favId}).
export function openContract(result, origin, meta = {}) {
  const shown = { result, origin, meta };
  store.set({ shown, editorDirty: false, tab: 'contract' });
  if (origin !== 'editor') store.set({ load: { contract: result, origin, meta, seq: ++loads } });
}

// Asks the editor to evaluate the contract it holds again (the one on
// screen); with refreshFavourite the favourite that is this contract takes
// the new numbers.
let recomputes = 0;
export function recompute(options = {}) {
  store.set({ recompute: { seq: ++recomputes, refreshFavourite: !!options.refreshFavourite } });
}

// ---- favourites ----
export async function loadFavourites() {
  const r = await get('/api/favorites');
  if (r.status !== 200 || !Array.isArray(r.data)) {
    store.set({ favouritesError: r.error || ru('Избранное не загрузилось') });
    return;
  }
  const byKey = new Map();
  for (const f of r.data) if (f.contract_key) byKey.set(f.contract_key, f.id);
  store.set({ favourites: { list: r.data, byKey }, favouritesError: null });
}

// The id of the favourite that is this contract, or null.
export function favouriteId(contract) {
  const f = store.get('favourites');
  const key = contract && contract.contract_key;
  return (f && key && f.byKey.get(key)) || null;
}

// Adds a contract as the page holds it (a result with its spec and sources);
// a contract already kept is refreshed.
export async function addFavourite(contract) {
  const r = await post('/api/favorites/add', { contract });
  if (r.status !== 200) return notice(r.error, 'bad');
  await loadFavourites();
}

export async function removeFavourite(id) {
  const r = await post('/api/favorites/delete', { id });
  if (r.status !== 200) return notice(r.error, 'bad');
  await loadFavourites();
}

// ---- text and CSV ----
function groupInputs(rows) {
  const out = [];
  for (const r of rows || []) {
    const last = out[out.length - 1];
    if (last && last.row.name === r.name && last.row.float === r.float && last.row.price === r.price && last.row.source === r.source) last.n++;
    else out.push({ row: r, n: 1 });
  }
  return out;
}
export { groupInputs };

// The contract as text for a chat: what to buy, what it costs and returns.
export function contractText(r) {
  const lines = [];
  lines.push(`${tr(r.rarity_in)} → ${tr(r.rarity_out)} · ${scenarioLabel(r.buy, r.sell)}${r.stattrak ? ' · StatTrak™' : ''}`);
  lines.push(tf('Стоимость {0}, ожидание {1}, прибыль {2} ({3}), шанс прибыли {4}',
    money(r.cost), money(r.ev), money(r.profit, true), pct(r.roi, true), pct(r.p_profit)));
  lines.push(tr('Входы:'));
  const d = floatDecimals((r.inputs || []).map((x) => x.float));
  for (const { row, n } of groupInputs(r.inputs)) {
    lines.push(`  ${n} × ${row.name} · float ${flt(row.float, d)} · ${money(row.price)} (${sourceLabel(row.source)})` +
      ' · ' + tf('окно покупки {0}', floatRange(row.min_float_safe, row.max_float)));
  }
  lines.push(tr('Исходы:'));
  for (const o of r.outputs || []) lines.push(`  ${pct(o.prob)} · ${o.name} · ${money(o.net)}`);
  return lines.join('\n');
}

// One contract as CSV: its inputs and its outcomes, amounts in the display
// currency rounded as on screen (in roubles, the dollar amounts follow in
// columns of their own), in the page's language's separator and decimal mark.
export function contractCsv(r) {
  const sign = currencySign();
  const usd = useRub();
  const head = [tr('Раздел'), tr('Предмет'), tr('Кол-во'), 'Float', tf('Цена, {0}', sign), tr('Источник'), tr('Шанс, %'),
    tf('Чистыми, {0}', sign), tf('Прибыль, {0}', sign), tr('Окно покупки от'), tr('Окно покупки до'), tr('Если остальные не менять, от'),
    tr('Если остальные не менять, до')];
  const dollars = (...v) => (usd ? v.map((x) => (x === null || x === undefined ? null : round(x, 2))) : []);
  const rows = [usd ? head.concat([tr('Цена, $'), tr('Чистыми, $'), tr('Прибыль, $')]) : head];
  for (const { row, n } of groupInputs(r.inputs)) {
    rows.push([tr('Вход'), row.name, n, round(row.float, 6), moneyAmount(row.price), sourceLabel(row.source), null, null, null,
      round(row.min_float_safe, 6), round(row.max_float, 6), round(row.hold_min_float, 6), round(row.hold_max_float, 6),
      ...dollars(row.price, null, null)]);
  }
  for (const o of r.outputs || []) {
    const gain = o.net === null ? null : o.net - r.cost;
    rows.push([tr('Исход'), o.name, null, round(o.float, 6), null, sourceLabel(o.source), round(o.prob * 100, 2), moneyAmount(o.net),
      moneyAmount(gain), null, null, null, null, ...dollars(null, o.net, gain)]);
  }
  rows.push([tr('Итого'), specLabel(r.spec), (r.inputs || []).length, null, moneyAmount(r.cost), scenarioLabel(r.buy, r.sell),
    round(r.p_profit * 100, 2), moneyAmount(r.ev), moneyAmount(r.profit), null, null, null, null, ...dollars(r.cost, r.ev, r.profit)]);
  return csvText(rows, lang);
}
