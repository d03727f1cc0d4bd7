// The evaluation view: one contract result with its numbers, what it was
// priced under, its float chart with the buying window, its inputs with
// their buy links and float ranges, its outcomes with their sell links and
// profits, and the spread of the profit. The same view shows a contract
// from the editor, a scan row or a favourite (the store's `shown`).
import * as store from '../store.js';
import { $, el, clear, svg, safeColor, thumb } from '../dom.js';
import { tr, tf } from '../lang.js';
import { money, moneyOther, showOther, pct, chance, flt, floatRange, floatDecimals, signClass, count, timeText } from '../money.js';
import { scenarioLabel, sourceLabel, wearName, phaseLabel } from '../labels.js';
import { floatChart, mainInputRow } from '../chart.js';
import { favouriteId, addFavourite, removeFavourite, groupInputs, contractText, contractCsv, recompute } from '../contract.js';
import { addToJournal } from '../journal.js';
import { staleness, staleText, termsText, termsKey } from '../stale.js';
import { linkButtons } from '../links.js';
import { download, copyText } from '../csv.js';
import { helpButton } from '../tabs.js';
import { notice } from '../notices.js';

let drawnWidth = 0;

function stat(label, value, cls, other, field, title) {
  return el('div', { class: 'stat', title },
    el('div', { class: 'k' }, label),
    el('div', { class: 'v ' + (cls || ''), 'data-field': field }, value),
    other ? el('div', { class: 'o' }, other) : null);
}

function render() {
  const shown = store.get('shown');
  const body = clear($('eval-body'));
  if (!shown || !shown.result) {
    $('eval-empty').hidden = false;
    body.hidden = true;
    return;
  }
  const r = shown.result;
  const meta = shown.meta || {};
  $('eval-empty').hidden = true;
  body.hidden = false;
  drawnWidth = body.clientWidth;

  body.appendChild(head(r, shown));
  body.appendChild(statusLine(r, shown, meta));

  const both = showOther('summary');
  body.appendChild(el('div', { class: 'summary' },
    stat(tr('Стоимость'), money(r.cost), '', both ? moneyOther(r.cost) : '', 'cost'),
    stat(tr('Ожидание'), money(r.ev), '', both ? moneyOther(r.ev) : '', 'ev', tr('Средняя выручка после комиссии, взвешенная по шансам исходов')),
    stat(tr('Прибыль'), money(r.profit, true), signClass(r.profit), both ? moneyOther(r.profit, true) : '', 'profit'),
    stat(tr('Доходность'), pct(r.roi, true), signClass(r.roi), null, 'roi'),
    stat(tr('Шанс прибыли'), pct(r.p_profit), r.p_profit >= 0.5 ? 'pos' : '', null, 'p_profit')));

  // Chart and the window it gives the inputs.
  const main = mainInputRow(r);
  body.appendChild(el('div', { class: 'section-title' }, tr('Выгода по float'),
    el('span', { class: 'muted' }, tr('средний нормированный float входов: 0 — лучший, 1 — худший'))));
  if (r.segments && r.segments.length) body.appendChild(floatChart(r, body.clientWidth - 12).node);
  if (main) {
    // A losing contract has no window to buy in: say so instead of showing
    // the bounds of the losing stretch it sits on.
    const elsewhere = (r.segments || []).some((g) => typeof g.profit === 'number' && g.profit > 0);
    body.appendChild(el('div', { class: 'window-line', id: 'safe-window' },
      r.safe
        ? [tf('Окно покупки для {0}:', main.skin), ' ', el('b', { class: 'pos' }, floatRange(main.min_float_safe, main.max_float))]
        : el('b', { class: 'warn', 'data-role': 'no-window' }, elsewhere
          ? tr('Выгодного окна нет: при этих float контракт в минусе. Участки в плюс — на графике выше.')
          : tr('Выгодного окна нет: контракт в минусе при любом float входов.')),
      ' ', helpButton('help-window'),
      r.safe ? el('div', { class: 'muted small' }, tr('Окно покупки: купи каждый вход с float внутри своего окна — средний нормированный float останется в окне, а контракт на этом участке. «Если остальные не менять» — float одного входа, при котором окно держится, пока остальные входы остаются как есть.')) : null));
  }

  body.appendChild(el('div', { class: 'section-title' }, tr('Входы'),
    el('span', { class: 'muted' }, tf('{0} шт.', (r.inputs || []).length))));
  body.appendChild(inputsTable(r));

  body.appendChild(el('div', { class: 'section-title' }, tr('Исходы'),
    el('span', { class: 'muted' }, tr('цена «чистыми» — после комиссии площадки'))));
  body.appendChild(el('div', { class: 'outcomes' }, outcomesTable(r), riskBox(r)));
  if (r.missing && r.missing.length) body.appendChild(el('div', { class: 'list-line' }, tf('Нет цены продажи: {0}', r.missing.join(', '))));
  if (r.ladder_short && r.ladder_short.length)
    body.appendChild(el('div', { class: 'list-line' }, tf('Лотов не хватило на все входы: {0}', r.ladder_short.join(', '))));
}

function head(r, shown) {
  const fav = favouriteId(r);
  return el('div', { class: 'ev-head' },
    el('span', { class: 'title' },
      el('span', { class: 'rar', style: `background:${safeColor(r.rarity_in_color)}` }), tr(r.rarity_in), ' → ',
      el('span', { class: 'rar', style: `background:${safeColor(r.rarity_out_color)}` }), tr(r.rarity_out)),
    el('span', { class: 'badge' }, scenarioLabel(r.buy, r.sell)),
    r.stattrak ? el('span', { class: 'badge' }, 'StatTrak™') : null,
    r.mixed ? el('span', { class: 'badge' }, tr('смесь')) : null,
    r.preliminary ? el('span', { class: 'badge warn', title: tr('Цены продажи в Steam взяты по лотам; по истории продаж их уточнит проверка') }, tr('предварительно'), ' ', helpButton('help-preliminary')) : null,
    el('span', { class: 'badge ' + (r.safe ? 'good' : 'bad') }, r.safe ? tr('в безопасном окне') : tr('вне выгодного окна')),
    shown.origin === 'scan' ? el('span', { class: 'badge' }, tr('из поиска')) : null,
    shown.origin === 'fav' ? el('span', { class: 'badge' }, tr('из избранного')) : null,
    el('span', { class: 'ev-actions' },
      el('button', { class: 'btn small', id: 'copy-contract', title: tr('Скопировать контракт текстом, чтобы вставить в чат'), onclick: () => copy(r) }, tr('Копировать')),
      el('button', { class: 'btn small', id: 'contract-csv', title: tr('Скачать входы и исходы в CSV'), onclick: () => download(fileName(r), contractCsv(r)) }, 'CSV'),
      el('button', {
        class: 'btn small', id: 'fav-toggle',
        onclick: () => (fav ? removeFavourite(fav) : addFavourite(r)),
      }, fav ? '★ ' + tr('В избранном') : '☆ ' + tr('В избранное')),
      el('button', {
        class: 'btn small', id: 'journal-add', title: tr('Я сделал этот контракт: записать его и напомнить, когда выпавший скин можно продать'),
        onclick: () => addToJournal(r),
      }, tr('В журнал'))));
}

function fileName(r) {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `orvane-contract-${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-${p(d.getHours())}${p(d.getMinutes())}.csv`;
}

async function copy(r) {
  const ok = await copyText(contractText(r));
  notice(ok ? 'Контракт скопирован' : 'Не получилось скопировать', ok ? 'info' : 'bad', 'copy');
}

// Where the numbers come from and whether they still hold.
function statusLine(r, shown, meta) {
  const changes = staleness(meta.pricedWith || r.priced_with);
  const dirty = store.get('editorDirty');
  const line = el('div', { class: 'terms', id: 'eval-terms' });
  const from = shown.origin === 'scan' && meta.savedAt ? tf('Из поиска от {0}', timeText(meta.savedAt)) : null;
  line.appendChild(el('div', { class: 'muted small' }, [from, termsText(meta.pricedWith || r.priced_with)].filter(Boolean).join(' · ')));
  const stale = staleText(changes);
  if (stale || dirty) {
    line.appendChild(el('div', { class: 'stale', id: 'eval-stale', 'data-role': 'stale' },
      el('span', null, dirty ? tr('Контракт в редакторе изменён: эти цифры — для прежнего.') : stale),
      el('button', { class: 'btn small', id: 'recompute', onclick: () => recompute() }, tr('Пересчитать'))));
  }
  return line;
}

function rangeCell(lo, hi, cls, title) {
  return el('td', { class: 'num ' + (cls || ''), title }, floatRange(lo, hi));
}

function inputsTable(r) {
  const other = showOther('table');
  const d = floatDecimals((r.inputs || []).map((x) => x.float));
  const tbody = el('tbody');
  for (const { row, n } of groupInputs(r.inputs || [])) {
    const sourceTitle = row.order_price !== null && row.order_price !== undefined
      ? tf('заявка {0}, с поправкой на скорость исполнения {1}', money(row.order_price), money(row.price)) : null;
    const inBuy = row.float >= row.min_float_safe - 1e-9 && row.float <= row.max_float + 1e-9;
    const none = () => el('td', { class: 'num muted', title: tr('Выгодного окна нет') }, '—');
    tbody.appendChild(el('tr', { 'data-name': row.name },
      el('td', null, el('div', { class: 'cell-name' }, thumb(row.image, 'sm'),
        el('div', null, el('div', { class: 'name', title: row.name }, row.skin),
          el('div', { class: 'sub' }, row.collection, ' ', linkButtons(row.name, 'buy'))))),
      el('td', { title: wearName(row.wear) }, row.wear),
      el('td', { class: 'num', 'data-field': 'float' }, flt(row.float, d)),
      el('td', { class: 'num', 'data-field': 'price' }, money(row.price), other ? el('div', { class: 'muted' }, moneyOther(row.price)) : null),
      el('td', { class: 'num' }, '× ' + n),
      el('td', { title: sourceTitle }, sourceLabel(row.source)),
      !r.safe ? none() : rangeCell(row.min_float_safe, row.max_float, inBuy ? '' : 'warn', inBuy ? null : tr('Этот float вне окна покупки: окно держится за счёт других входов')),
      !r.safe ? none() : el('td', { class: 'num', 'data-field': 'hold' }, floatRange(row.hold_min_float, row.hold_max_float))));
  }
  return el('div', { class: 'table-wrap' }, el('table', { class: 'grid', id: 'inputs-table' },
    el('thead', null, el('tr', null,
      el('th', null, tr('Скин')), el('th', null, tr('Износ')), el('th', { class: 'num' }, 'Float'),
      el('th', { class: 'num' }, tr('Цена')), el('th', { class: 'num' }, tr('Кол-во')), el('th', null, tr('Где куплю')),
      el('th', { class: 'num wrap', title: tr('Float, в котором покупать каждый вход: если все входы в своём окне, контракт остаётся на выгодном участке') }, tr('Окно покупки')),
      el('th', { class: 'num wrap', title: tr('Float одного этого входа, при котором контракт остаётся в окне, если остальные входы не менять') }, tr('Если остальные не менять'), ' ', helpButton('help-hold')))),
    tbody));
}

function salesTitle(s) {
  if (!s) return null;
  if (s.none) return tr('Продаж в Steam не было');
  return tf('Steam, 7 дней: {0} продаж, медиана {1}; 30 дней: {2} продаж, медиана {3}', s.n7, money(s.m7), s.n30, money(s.m30));
}

function outcomeFlags(o) {
  const f = [];
  if (o.net === null) f.push(el('span', { class: 'flag bad' }, tr('нет цены')));
  if (o.illiquid) f.push(el('span', { class: 'flag bad', title: tr('Продаж меньше минимума: в ожидании считается нулём') }, tr('не считается')));
  else if (o.thin) f.push(el('span', { class: 'flag', title: tr('Меньше 20 продаж: цена может не удержаться') }, tr('мало продаж')));
  if (o.guess) f.push(el('span', { class: 'flag', title: tr('Точной цены нет, взята оценка') }, tr('оценка')));
  if (o.history) f.push(el('span', { class: 'flag info', title: tr('Цена по истории продаж Steam') }, tr('по истории')));
  if (o.edge) {
    const w = o.edge.wears;
    f.push(el('span', { class: 'flag', 'data-field': 'edge', title: tr('Float исхода у самой границы износа: игра хранит float в 32 битах, и износ может выйти другим') },
      tf('на границе износа: игра может дать {0} или {1}', w[0], w[w.length - 1])));
  }
  return el('div', { class: 'flags' }, f);
}

// The phases of a knife, one row each under it, folded until its button
// opens them.
function phaseRows(r, o) {
  return o.phases.map((p) => {
    const profit = p.value - r.cost;
    return el('tr', { class: 'phase-row', 'data-phase-of': o.name, 'data-phase': p.phase, hidden: '' },
      el('td', { class: 'phase-name' }, phaseLabel(p.phase)),
      el('td', { class: 'num', 'data-field': 'prob' }, chance(p.prob)),
      el('td', null), el('td', null),
      el('td', { class: 'num', 'data-field': 'net' }, p.net === null
        ? el('span', { class: 'flag muted', 'data-field': 'phase-blind', title: tr('Эта площадка не различает фазы: у всех фаз цена названия') }, tr('цена без учёта фазы'))
        : money(p.net)),
      el('td', { class: 'num ' + signClass(profit), 'data-field': 'outcome-profit' }, money(profit, true)),
      el('td', null), el('td', null));
  });
}

function phasesToggle(o) {
  const b = el('button', { type: 'button', class: 'link small', 'data-role': 'phases', 'aria-expanded': 'false' },
    tf('фазы: {0}', o.phases.length));
  b.addEventListener('click', () => {
    const open = b.getAttribute('aria-expanded') !== 'true';
    b.setAttribute('aria-expanded', String(open));
    for (const row of b.closest('tbody').querySelectorAll('tr.phase-row')) {
      if (row.dataset.phaseOf === o.name) row.hidden = !open;
    }
  });
  return b;
}

function outcomesTable(r) {
  const other = showOther('table');
  const tbody = el('tbody');
  for (const o of r.outputs || []) {
    const profit = o.net === null ? null : o.net - r.cost;
    tbody.appendChild(el('tr', { 'data-name': o.name },
      el('td', null, el('div', { class: 'cell-name' }, thumb(o.image, 'sm'),
        el('div', null, el('div', { class: 'name', title: o.name }, o.skin),
          el('div', { class: 'sub' }, o.collection, ' ', linkButtons(o.name, 'sell'), o.phases ? [' ', phasesToggle(o)] : null)))),
      el('td', { class: 'num', 'data-field': 'prob' }, chance(o.prob)),
      el('td', { class: 'num' }, flt(o.float, 4)),
      el('td', { title: wearName(o.wear) }, o.wear),
      el('td', { class: 'num', 'data-field': 'net' }, money(o.net), other && o.net !== null ? el('div', { class: 'muted' }, moneyOther(o.net)) : null),
      el('td', { class: 'num ' + signClass(profit), 'data-field': 'outcome-profit' }, money(profit, true)),
      el('td', { class: 'num', title: salesTitle(o.sales) }, count(o.volume || 0)),
      el('td', null, outcomeFlags(o))));
    if (o.phases) for (const row of phaseRows(r, o)) tbody.appendChild(row);
  }
  return el('div', { class: 'table-wrap grow' }, el('table', { class: 'grid', id: 'outputs-table' },
    el('thead', null, el('tr', null,
      el('th', null, tr('Исход')), el('th', { class: 'num' }, tr('Шанс')), el('th', { class: 'num' }, 'Float'),
      el('th', null, tr('Износ')), el('th', { class: 'num' }, tr('Чистыми')),
      el('th', { class: 'num', title: tr('Чистыми минус стоимость контракта') }, tr('Прибыль')),
      el('th', { class: 'num', title: tr('Продаж или лотов у цены продажи') }, tr('Продаж')), el('th', null, tr('Пометки')))),
    tbody));
}

// The profit of each outcome as the expected value counts it (an outcome
// without a price or too thinly traded counts nothing), and its spread.
// An outcome on a wear edge may come out in its worse wear: that case counts
// among the best and worst cases without a chance of its own. A knife with
// phases counts phase by phase, at the phase's price where one is known.
export function profitSpread(r) {
  const items = [];
  for (const o of r.outputs || []) {
    if (o.phases) for (const p of o.phases) items.push({ profit: (p.value || 0) - r.cost, prob: p.prob });
    else items.push({ profit: (o.value || 0) - r.cost, prob: o.prob });
  }
  for (const o of r.outputs || []) if (o.edge) items.push({ profit: (o.edge.worse_value || 0) - r.cost, prob: 0 });
  if (!items.length) return null;
  const best = Math.max(...items.map((x) => x.profit));
  const worst = Math.min(...items.map((x) => x.profit));
  const BINS = 8;
  const width = (best - worst) / BINS || 1;
  const bins = Array.from({ length: BINS }, (_, i) => ({ lo: worst + i * width, hi: worst + (i + 1) * width, prob: 0 }));
  for (const x of items) bins[Math.min(BINS - 1, Math.floor((x.profit - worst) / width))].prob += x.prob;
  const loss = items.filter((x) => x.profit < 0).reduce((p, x) => p + x.prob, 0);
  return { best, worst, bins, loss };
}

function riskBox(r) {
  const s = profitSpread(r);
  if (!s) return null;
  const W = 220, H = 110, B = 16;
  const top = Math.max(...s.bins.map((b) => b.prob), 1e-9);
  const bw = W / s.bins.length;
  const root = svg('svg', { viewBox: `0 0 ${W} ${H}`, width: W, height: H, role: 'img', 'aria-label': tr('Распределение прибыли'), id: 'profit-spread' });
  s.bins.forEach((b, i) => {
    const h = (b.prob / top) * (H - B - 4);
    const mid = (b.lo + b.hi) / 2;
    root.appendChild(svg('rect', {
      x: i * bw + 1, y: H - B - h, width: bw - 2, height: Math.max(0, h),
      fill: mid >= 0 ? 'rgba(62,207,142,0.7)' : 'rgba(255,107,107,0.7)', class: 'spread-bar', 'data-prob': b.prob,
    }, svg('title', null, tf('{0} … {1}: {2}', money(b.lo, true), money(b.hi, true), pct(b.prob)))));
  });
  root.appendChild(svg('line', { x1: 0, x2: W, y1: H - B, y2: H - B, stroke: '#3a4358' }));
  root.appendChild(svg('text', { x: 0, y: H - 3, 'font-size': 10, fill: '#8a93a6' }, money(s.worst, true)));
  root.appendChild(svg('text', { x: W, y: H - 3, 'font-size': 10, fill: '#8a93a6', 'text-anchor': 'end' }, money(s.best, true)));
  return el('div', { class: 'risk', id: 'risk' },
    el('div', { class: 'k' }, tr('Прибыль по исходам')),
    el('div', { class: 'risk-line' }, tr('Лучший случай'), ' ', el('b', { class: signClass(s.best), 'data-field': 'best' }, money(s.best, true))),
    el('div', { class: 'risk-line' }, tr('Худший случай'), ' ', el('b', { class: signClass(s.worst), 'data-field': 'worst' }, money(s.worst, true))),
    el('div', { class: 'risk-line' }, tr('Шанс убытка'), ' ', el('b', null, pct(s.loss))),
    root,
    el('div', { class: 'muted small' }, tr('Высота столбца — шанс получить прибыль в этом промежутке')));
}

export const panel = {
  id: 'evaluation',
  tab: 'contract',
  mount() {
    store.subscribe(['shown', 'money', 'favourites', 'editorDirty'], render);
    // Stale marks follow the terms of now.
    let terms = '';
    store.subscribe(['status'], (s) => {
      const t = termsKey(s.status);
      if (t !== terms) {
        terms = t;
        if (store.get('shown')) render();
      }
    });
    // The chart is drawn for the width it has: again when the view comes
    // back on screen or its width changes.
    const body = $('eval-body');
    new ResizeObserver(() => {
      const w = body.clientWidth;
      if (w && Math.abs(w - drawnWidth) > 4 && store.get('shown')) render();
    }).observe(body);
  },
};
