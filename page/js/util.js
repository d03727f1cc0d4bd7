// DOM helpers and number formats. Every text reaches the page as a text node
// or an attribute value: nothing here parses markup.
'use strict';

const T = makeTranslator(window.__LANG, window.__I18N);
const tr = T.tr;
const tf = T.tf;

// A Russian text with values in its slots, left untranslated: for messages
// that are stored or passed on and translated where they are shown.
function ru(key, ...values) {
  return key.replace(/\{(\d+)\}/g, (all, i) => (i < values.length ? String(values[i]) : all));
}

// el('div', {class: 'x', title: '…', onclick: f}, child, 'text', …)
function el(tag, props, ...children) {
  const node = document.createElement(tag);
  setProps(node, props);
  appendAll(node, children);
  return node;
}

const SVG_NS = 'http://www.w3.org/2000/svg';
function svg(tag, attrs, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  if (attrs) for (const [k, v] of Object.entries(attrs)) if (v !== null && v !== undefined) node.setAttribute(k, v);
  appendAll(node, children);
  return node;
}

function setProps(node, props) {
  if (!props) return;
  for (const [k, v] of Object.entries(props)) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else if (k === 'style') node.style.cssText = v;
    else if (k === 'value') node.value = v;
    else if (k === 'checked' || k === 'disabled' || k === 'selected') node[k] = !!v;
    else node.setAttribute(k, v === true ? '' : v);
  }
}

function appendAll(node, children) {
  for (const c of children.flat(Infinity)) {
    if (c === null || c === undefined || c === false) continue;
    node.appendChild(c instanceof Node ? c : document.createTextNode(String(c)));
  }
}

function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
}

function $(id) {
  return document.getElementById(id);
}

// Sets a node's text only when it changed, so the status poll leaves the
// page alone between changes.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// A colour from the program's data, used in a style only when it is one.
function safeColor(c) {
  return typeof c === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(c) ? c : '#8a93a6';
}

function option(value, label, selected) {
  return el('option', { value, selected }, label);
}

// Wear bands and the rarities, as the catalogue knows them.
const WEARS = [
  { code: 'FN', name: 'Прямо с завода', lo: 0, hi: 0.07 },
  { code: 'MW', name: 'Немного поношенное', lo: 0.07, hi: 0.15 },
  { code: 'FT', name: 'После полевых испытаний', lo: 0.15, hi: 0.38 },
  { code: 'WW', name: 'Поношенное', lo: 0.38, hi: 0.45 },
  { code: 'BS', name: 'Закалённое в боях', lo: 0.45, hi: 1 },
];
const RARITIES = ['Ширпотреб', 'Промышленное', 'Армейское', 'Запрещённое', 'Засекреченное', 'Тайное', 'Нож / перчатки'];
const RARITY_COLORS = ['#b0c3d9', '#5e98d9', '#4b69ff', '#8847ff', '#d32ce6', '#eb4b4b', '#e4ae39'];

function wearOf(f) {
  for (const w of WEARS) if (f < w.hi) return w;
  return WEARS[WEARS.length - 1];
}
function wearName(code) {
  const w = WEARS.find((x) => x.code === code);
  return w ? tr(w.name) : code;
}
function contractSize(rarityIdx) {
  return rarityIdx === 5 ? 5 : 10;
}

// Price sources and scenario words as the trader reads them.
const SOURCE_LABELS = {
  market: 'Market.CSGO',
  steam: 'Steam',
  'steam~': 'Steam (оценка)',
  steam_order: 'Заявка Steam',
  своя: 'своя цена',
};
function sourceLabel(s) {
  if (s === null || s === undefined) return '—';
  return tr(SOURCE_LABELS[s] || s);
}
const BUY_SOURCES = [
  ['market', 'Market.CSGO'],
  ['steam', 'Steam'],
  ['best', 'Где дешевле'],
  ['order', 'Заявки в Steam'],
];
const SELL_SOURCES = [
  ['market', 'Market.CSGO'],
  ['steam', 'Steam'],
  ['best', 'Где дороже'],
];
function sideLabel(list, key) {
  const hit = list.find((x) => x[0] === key);
  return hit ? tr(hit[1]) : key;
}
function scenarioLabel(buy, sell) {
  return sideLabel(BUY_SOURCES, buy) + ' → ' + sideLabel(SELL_SOURCES, sell);
}

// ---- numbers --------------------------------------------------------------

const MINUS = '\u2212';
const THIN = '\u202f';

function grouped(x, decimals) {
  const [i, f] = Math.abs(x).toFixed(decimals).split('.');
  return i.replace(/\B(?=(\d{3})+(?!\d))/g, THIN) + (f ? '.' + f : '');
}

// Display currency: set by the status poll (and the user's switch).
const Money = { currency: 'USD', rate: 0, mode: 'auto' };

function useRub() {
  return Money.currency === 'RUB' && Money.rate > 0;
}

function moneyIn(usd, rub, signed) {
  if (usd === null || usd === undefined || !isFinite(usd)) return '—';
  let body, value;
  if (rub) {
    value = usd * Money.rate;
    const d = Math.abs(value) < 100 ? 1 : 0;
    body = grouped(value, d) + THIN + '₽';
    value = Number(value.toFixed(d));
  } else {
    value = Number(usd.toFixed(2));
    body = '$' + grouped(usd, 2);
  }
  const sign = value < 0 ? MINUS : signed && value > 0 ? '+' : '';
  return sign + body;
}

// An amount in the display currency ("$35.07", "3 287 ₽").
function money(usd, signed) {
  return moneyIn(usd, useRub(), signed);
}
// The same amount in the other currency, or '' when there is no rate.
function moneyOther(usd, signed) {
  if (!(Money.rate > 0)) return '';
  return moneyIn(usd, !useRub(), signed);
}
// The second currency is shown everywhere ("full"), only in the summary
// of an evaluation ("auto"), or never ("lite").
function showOther(place) {
  if (Money.mode === 'full') return true;
  if (Money.mode === 'lite') return false;
  return place === 'summary';
}

function pct(x, signed) {
  if (x === null || x === undefined || !isFinite(x)) return '—';
  const v = x * 100;
  const d = Math.abs(v) < 1 && v !== 0 ? 2 : 1;
  const r = Number(v.toFixed(d));
  const sign = r < 0 ? MINUS : signed && r > 0 ? '+' : '';
  return sign + Math.abs(v).toFixed(d) + '%';
}

// A float as traders write it: four decimals, more when it needs them.
function floatText(x, decimals) {
  if (x === null || x === undefined || !isFinite(x)) return '—';
  if (decimals !== undefined) return x.toFixed(decimals);
  const s = String(Number(x.toFixed(6)));
  const dot = s.indexOf('.');
  if (dot < 0) return x.toFixed(2);
  return s.length - dot - 1 < 2 ? x.toFixed(2) : s;
}
// Bounds of a window shown so that the shown window lies inside it.
function floatUp(x) {
  return (Math.ceil(x * 1e4 - 1e-7) / 1e4).toFixed(4);
}
function floatDown(x) {
  return (Math.floor(x * 1e4 + 1e-7) / 1e4).toFixed(4);
}

function countText(n) {
  return grouped(n, 0);
}

function ageText(seconds) {
  if (seconds === null || seconds === undefined) return tr('нет');
  if (seconds < 60) return tr('только что');
  if (seconds < 3600) return tf('{0} мин назад', Math.floor(seconds / 60));
  if (seconds < 86400) return tf('{0} ч назад', Math.floor(seconds / 3600));
  return tf('{0} дн назад', Math.floor(seconds / 86400));
}

function timeText(unix) {
  if (!unix) return '—';
  const d = new Date(unix * 1000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

function signClass(x) {
  if (x === null || x === undefined) return '';
  return x > 0 ? 'pos' : x < 0 ? 'neg' : '';
}

// A contract's inputs as one line: "10 × AK-47 | Redline" or "7 × A + 3 × B".
function specLabel(spec) {
  return (spec || []).map((r) => `${r.count || 1} × ${r.name || r.skin_id}`).join(' + ');
}

// What makes two contracts the same one: inputs in any order with floats to
// four decimals, and the buy and sell sources.
function contractKey(c) {
  const rows = (c.spec || []).map((r) => [r.name, r.variant || 'normal', Number(r.count) || 1, Number(Number(r.float || 0).toFixed(4))]);
  rows.sort((a, b) => (a.join('\u0001') < b.join('\u0001') ? -1 : 1));
  return JSON.stringify([rows, c.buy, c.sell]);
}
