// Favourite contracts: added from an evaluation or a scan row, listed newest
// first with a mark when their numbers were computed under other terms,
// opened (the editor takes them, the evaluation shows them), recomputed
// (evaluated again and kept with the new numbers) or deleted.
import * as store from '../store.js';
import { $, el, clear, setText, showBox, thumb } from '../dom.js';
import { tr } from '../lang.js';
import { scenarioLabel, specLabel } from '../labels.js';
import { money, pct, signClass, timeText } from '../money.js';
import { openContract, loadFavourites, removeFavourite, recompute } from '../contract.js';
import { staleness, staleText, termsKey } from '../stale.js';
import { tabButton } from '../tabs.js';

// The contract with the key of its names as shown now (the stored one may
// carry the names of the language it was kept in).
function open(f) {
  const c = Object.assign({}, f.contract || {}, { contract_key: f.contract_key });
  openContract(c, 'fav', { pricedWith: c.priced_with, favId: f.id });
}

function render() {
  const favs = store.get('favourites') || { list: [] };
  const list = favs.list;
  const badge = tabButton('favorites') && tabButton('favorites').querySelector('.count');
  if (badge) setText(badge, list.length ? String(list.length) : '');
  showBox($('fav-error'), store.get('favouritesError'));
  const box = clear($('fav-list'));
  $('fav-empty').hidden = list.length > 0;
  if (!list.length) return;
  const tbody = el('tbody');
  for (const f of list) {
    const c = f.contract || {};
    const stale = staleText(staleness(c.priced_with));
    tbody.appendChild(el('tr', { class: 'click', 'data-id': f.id, onclick: () => open(f) },
      el('td', { class: 'muted' }, timeText(f.saved)),
      el('td', null, el('div', { class: 'cell-name' }, thumb(((c.spec || [])[0] || {}).image, 'sm'),
        el('div', null, el('div', { class: 'name', title: specLabel(c.spec) }, (c.stattrak ? 'StatTrak™ ' : '') + specLabel(c.spec)),
          el('div', { class: 'sub' }, c.rarity_in ? `${tr(c.rarity_in)} → ${tr(c.rarity_out)}` : ''),
          stale ? el('div', { class: 'stale-mark', 'data-role': 'stale', title: stale }, stale) : null))),
      el('td', null, scenarioLabel(c.buy, c.sell)),
      el('td', { class: 'num' }, money(c.cost)),
      el('td', { class: 'num ' + signClass(c.profit) }, money(c.profit, true)),
      el('td', { class: 'num ' + signClass(c.roi) }, pct(c.roi, true)),
      el('td', { class: 'num' }, pct(c.p_profit)),
      el('td', null, el('div', { class: 'fav-actions' },
        el('button', {
          class: 'btn small' + (stale ? ' primary' : ''), 'data-role': 'recompute', title: tr('Посчитать по ценам сейчас и сохранить новые цифры'),
          onclick: (e) => {
            e.stopPropagation();
            open(f);
            recompute({ refreshFavourite: true });
          },
        }, tr('Пересчитать')),
        el('button', { class: 'icon-btn', title: tr('Удалить из избранного'), 'data-role': 'delete', onclick: (e) => { e.stopPropagation(); removeFavourite(f.id); } }, '×')))));
  }
  box.appendChild(el('div', { class: 'table-wrap' }, el('table', { class: 'grid fixed', id: 'fav-table' },
    el('colgroup', null, ['added', 'name', 'scenario', 'cost', 'profit', 'roi', 'chance', 'actions'].map((n) => el('col', { class: 'f-' + n }))),
    el('thead', null, el('tr', null,
      el('th', null, tr('Добавлен')), el('th', null, tr('Контракт')), el('th', null, tr('Сценарий')),
      el('th', { class: 'num' }, tr('Стоимость')), el('th', { class: 'num' }, tr('Прибыль')),
      el('th', { class: 'num' }, tr('Доходность')), el('th', { class: 'num', title: tr('Шанс прибыли') }, tr('Шанс')), el('th', null, ''))),
    tbody)));
}

export const panel = {
  id: 'favourites',
  tab: 'favorites',
  mount() {
    store.subscribe(['favourites', 'favouritesError', 'money'], render);
    let terms = '';
    store.subscribe(['status'], (s) => {
      const t = termsKey(s.status);
      if (t !== terms) {
        terms = t;
        render();
      }
    });
    store.subscribe(['ready'], () => loadFavourites());
  },
  onShow() {
    loadFavourites();
  },
};
