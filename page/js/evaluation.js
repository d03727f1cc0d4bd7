// The evaluation view: one contract result with its numbers, chart, inputs
// and outcomes. The same view shows a contract from the editor, a scan row
// or a favourite.
'use strict';

const View = {
  result: null,   // the contract shown, with its `spec`
  origin: null,   // 'editor', 'scan' or 'fav'
};

function showResult(result, origin) {
  View.result = result;
  View.origin = origin;
  renderResult();
}

function rerenderResult() {
  if (View.result) renderResult();
}

// The chart is drawn for the width it has.
let resizeTimer = null;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    const body = $('eval-body');
    if (View.result && !body.hidden && body.clientWidth) rerenderResult();
  }, 200);
});

function thumb(url, cls) {
  if (!url) return el('span', { class: 'thumb none ' + (cls || '') });
  const img = el('img', { class: 'thumb ' + (cls || ''), src: url, alt: '', loading: 'lazy', referrerpolicy: 'no-referrer' });
  img.addEventListener('error', () => img.classList.add('none'));
  return img;
}

function stat(label, value, cls, other, field) {
  return el('div', { class: 'stat' },
    el('div', { class: 'k' }, label),
    el('div', { class: 'v ' + (cls || ''), 'data-field': field }, value),
    other ? el('div', { class: 'o' }, other) : null);
}

function renderResult() {
  const r = View.result;
  const body = clear($('eval-body'));
  $('eval-empty').hidden = true;
  body.hidden = false;

  const both = showOther('summary');
  const fav = Favorites.idOf(r);
  const head = el('div', { class: 'ev-head' },
    el('span', { class: 'title' },
      el('span', { class: 'rar', style: `background:${safeColor(r.rarity_in_color)}` }), tr(r.rarity_in), ' → ',
      el('span', { class: 'rar', style: `background:${safeColor(r.rarity_out_color)}` }), tr(r.rarity_out)),
    el('span', { class: 'badge' }, scenarioLabel(r.buy, r.sell)),
    r.stattrak ? el('span', { class: 'badge' }, 'StatTrak™') : null,
    r.mixed ? el('span', { class: 'badge' }, tr('смесь')) : null,
    r.preliminary ? el('span', { class: 'badge warn', title: tr('Цены продажи в Steam взяты по лотам; по истории продаж их уточнит проверка') }, tr('предварительно')) : null,
    el('span', { class: 'badge ' + (r.safe ? 'good' : 'bad') }, r.safe ? tr('в безопасном окне') : tr('вне выгодного окна')),
    View.origin === 'scan' ? el('span', { class: 'badge' }, tr('из поиска')) : null,
    View.origin === 'fav' ? el('span', { class: 'badge' }, tr('из избранного')) : null,
    el('span', { class: 'ev-actions' },
      View.origin !== 'editor' && r.spec ? el('button', { class: 'btn small', onclick: () => Editor.load(r), id: 'to-editor' }, tr('В редактор')) : null,
      el('button', {
        class: 'btn small', id: 'fav-toggle',
        onclick: () => (fav ? Favorites.remove(fav) : Favorites.add(r)),
      }, fav ? '★ ' + tr('В избранном') : '☆ ' + tr('В избранное'))));
  body.appendChild(head);

  body.appendChild(el('div', { class: 'summary' },
    stat(tr('Стоимость'), money(r.cost), '', both ? moneyOther(r.cost) : '', 'cost'),
    stat(tr('Ожидание'), money(r.ev), '', both ? moneyOther(r.ev) : '', 'ev'),
    stat(tr('Прибыль'), money(r.profit, true), signClass(r.profit), both ? moneyOther(r.profit, true) : '', 'profit'),
    stat(tr('Доходность'), pct(r.roi, true), signClass(r.roi), null, 'roi'),
    stat(tr('Шанс прибыли'), pct(r.p_profit), r.p_profit >= 0.5 ? 'pos' : '', null, 'p_profit')));

  // Chart and the window it gives the main input.
  const main = mainInputRow(r);
  body.appendChild(el('div', { class: 'section-title' }, tr('Выгода по float'),
    el('span', { class: 'muted' }, tr('средний нормированный float входов: 0 — лучший, 1 — худший'))));
  if (r.segments && r.segments.length) body.appendChild(floatChart(r, body.clientWidth - 12).node);
  if (main) {
    const range = `${floatUp(main.min_float_safe)} – ${floatDown(main.max_float)}`;
    body.appendChild(el('div', { class: 'window-line', id: 'safe-window' },
      r.safe ? tf('Безопасный float для {0}:', main.skin) : tf('Контракт в минусе; его участок для {0}:', main.skin), ' ',
      el('b', { class: r.safe ? 'pos' : 'warn' }, range)));
  }

  body.appendChild(el('div', { class: 'section-title' }, tr('Входы'),
    el('span', { class: 'muted' }, tf('{0} шт.', (r.inputs || []).length))));
  body.appendChild(inputsTable(r));
  body.appendChild(el('div', { class: 'section-title' }, tr('Исходы'),
    el('span', { class: 'muted' }, tr('цена «чистыми» — после комиссии площадки'))));
  body.appendChild(outcomesTable(r));
  if (r.missing && r.missing.length) body.appendChild(el('div', { class: 'list-line' }, tf('Нет цены продажи: {0}', r.missing.join(', '))));
  if (r.ladder_short && r.ladder_short.length)
    body.appendChild(el('div', { class: 'list-line' }, tf('Лотов не хватило на все входы: {0}', r.ladder_short.join(', '))));
}

// Identical inputs (same name, float, price and source) form one line.
function groupInputs(rows) {
  const out = [];
  for (const r of rows) {
    const last = out[out.length - 1];
    if (last && last.row.name === r.name && last.row.float === r.float && last.row.price === r.price && last.row.source === r.source) last.n++;
    else out.push({ row: r, n: 1 });
  }
  return out;
}

function inputsTable(r) {
  const other = showOther('table');
  const tbody = el('tbody');
  for (const { row, n } of groupInputs(r.inputs || [])) {
    const sourceTitle = row.order_price !== null && row.order_price !== undefined
      ? tf('заявка {0}, с поправкой на скорость исполнения {1}', money(row.order_price), money(row.price)) : null;
    tbody.appendChild(el('tr', { 'data-name': row.name },
      el('td', null, el('div', { class: 'cell-name' }, thumb(row.image, 'sm'),
        el('div', null, el('div', { class: 'name', title: row.name }, row.skin), el('div', { class: 'sub' }, row.collection)))),
      el('td', { title: wearName(row.wear) }, row.wear),
      el('td', { class: 'num' }, floatText(row.float)),
      el('td', { class: 'num', 'data-field': 'price' }, money(row.price), other ? el('div', { class: 'muted' }, moneyOther(row.price)) : null),
      el('td', { class: 'num' }, '× ' + n),
      el('td', { title: sourceTitle }, sourceLabel(row.source)),
      el('td', { class: 'num' }, `${floatUp(row.min_float_safe)} – ${floatDown(row.max_float)}`)));
  }
  return el('div', { class: 'table-wrap' }, el('table', { class: 'grid', id: 'inputs-table' },
    el('thead', null, el('tr', null,
      el('th', null, tr('Скин')), el('th', null, tr('Износ')), el('th', { class: 'num' }, 'Float'),
      el('th', { class: 'num' }, tr('Цена')), el('th', { class: 'num' }, tr('Кол-во')), el('th', null, tr('Где куплю')),
      el('th', { class: 'num', title: tr('Float этого входа, при котором контракт остаётся в безопасном окне') }, tr('Безопасный float')))),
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
  return el('div', { class: 'flags' }, f);
}

function outcomesTable(r) {
  const other = showOther('table');
  const tbody = el('tbody');
  for (const o of r.outputs || []) {
    tbody.appendChild(el('tr', { 'data-name': o.name },
      el('td', null, el('div', { class: 'cell-name' }, thumb(o.image, 'sm'),
        el('div', null, el('div', { class: 'name', title: o.name }, o.skin), el('div', { class: 'sub' }, o.collection)))),
      el('td', { class: 'num', 'data-field': 'prob' }, pct(o.prob)),
      el('td', { class: 'num' }, floatText(o.float, 4)),
      el('td', { title: wearName(o.wear) }, o.wear),
      el('td', { class: 'num', 'data-field': 'net' }, money(o.net), other && o.net !== null ? el('div', { class: 'muted' }, moneyOther(o.net)) : null),
      el('td', { class: 'num muted', title: o.source ? sourceLabel(o.source) : null }, money(o.gross)),
      el('td', { class: 'num', title: salesTitle(o.sales) }, countText(o.volume || 0)),
      el('td', null, outcomeFlags(o))));
  }
  return el('div', { class: 'table-wrap' }, el('table', { class: 'grid', id: 'outputs-table' },
    el('thead', null, el('tr', null,
      el('th', null, tr('Исход')), el('th', { class: 'num' }, tr('Шанс')), el('th', { class: 'num' }, 'Float'),
      el('th', null, tr('Износ')), el('th', { class: 'num' }, tr('Чистыми')), el('th', { class: 'num' }, tr('Цена')),
      el('th', { class: 'num' }, tr('Продаж')), el('th', null, tr('Пометки')))),
    tbody));
}
