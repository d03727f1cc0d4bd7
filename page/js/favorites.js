// Favourite contracts: added from an evaluation or a scan row, listed
// newest first, opened in the evaluation view or the editor, deleted.
'use strict';

const Favorites = {
  list: [],
  byKey: new Map(),   // contract key -> favourite id
  unavailable: false,

  async load() {
    const r = await get('/api/favorites');
    if (r.status === 404) {
      this.unavailable = true;
      this.render();
      return;
    }
    if (r.status !== 200 || !Array.isArray(r.data)) return this.showError(r.error);
    this.showError(null);
    this.list = r.data;
    this.byKey = new Map(this.list.map((f) => [contractKey(f.contract || {}), f.id]));
    this.render();
    rerenderResult();
    Scans.render();
  },

  idOf(contract) {
    return this.byKey.get(contractKey(contract)) || null;
  },

  // The contract as the page holds it, with its spec and sources; the
  // program keys it by its inputs and sources.
  async add(contract) {
    const r = await post('/api/favorites/add', { contract });
    if (r.status === 404) return notice(ru('Избранное недоступно в этой версии программы'), 'bad');
    if (r.status !== 200) return notice(r.error, 'bad');
    await this.load();
  },

  async remove(id) {
    const r = await post('/api/favorites/delete', { id });
    if (r.status === 404) return notice(ru('Избранное недоступно в этой версии программы'), 'bad');
    if (r.status !== 200) return notice(r.error, 'bad');
    await this.load();
  },

  showError(text) {
    const box = $('fav-error');
    box.hidden = !text;
    box.textContent = text ? tr(text) : '';
  },

  render() {
    setText($('fav-count'), this.list.length ? String(this.list.length) : '');
    const box = clear($('fav-list'));
    const empty = $('fav-empty');
    if (this.unavailable) {
      empty.hidden = false;
      empty.textContent = tr('Избранное недоступно в этой версии программы');
      return;
    }
    empty.hidden = this.list.length > 0;
    empty.textContent = tr('Избранных контрактов пока нет.');
    if (!this.list.length) return;
    const tbody = el('tbody');
    for (const f of this.list) {
      const c = f.contract || {};
      tbody.appendChild(el('tr', { class: 'click', 'data-id': f.id, onclick: () => this.open(f) },
        el('td', { class: 'muted' }, timeText(f.saved)),
        el('td', null, el('div', { class: 'cell-name' }, thumb(((c.spec || [])[0] || {}).image, 'sm'),
          el('div', null, el('div', { class: 'name', title: specLabel(c.spec) }, (c.stattrak ? 'StatTrak™ ' : '') + specLabel(c.spec)),
            el('div', { class: 'sub' }, c.rarity_in ? `${tr(c.rarity_in)} → ${tr(c.rarity_out)}` : '')))),
        el('td', null, scenarioLabel(c.buy, c.sell)),
        el('td', { class: 'num' }, money(c.cost)),
        el('td', { class: 'num ' + signClass(c.profit) }, money(c.profit, true)),
        el('td', { class: 'num ' + signClass(c.roi) }, pct(c.roi, true)),
        el('td', { class: 'num' }, pct(c.p_profit)),
        el('td', null, el('div', { class: 'fav-actions' },
          el('button', { class: 'btn small', onclick: (e) => { e.stopPropagation(); Editor.load(c); } }, tr('Пересчитать')),
          el('button', { class: 'icon-btn', title: tr('Удалить из избранного'), 'data-role': 'delete', onclick: (e) => { e.stopPropagation(); this.remove(f.id); } }, '×')))));
    }
    const widths = [84, null, 124, 80, 86, 92, 62, 136];
    box.appendChild(el('div', { class: 'table-wrap' }, el('table', { class: 'grid fixed', id: 'fav-table' },
      el('colgroup', null, widths.map((w) => el('col', { style: w ? `width:${w}px` : null }))),
      el('thead', null, el('tr', null,
        el('th', null, tr('Добавлен')), el('th', null, tr('Контракт')), el('th', null, tr('Сценарий')),
        el('th', { class: 'num' }, tr('Стоимость')), el('th', { class: 'num' }, tr('Прибыль')),
        el('th', { class: 'num' }, tr('Доходность')), el('th', { class: 'num', title: tr('Шанс прибыли') }, tr('Шанс')), el('th', null, ''))),
      tbody)));
  },

  open(f) {
    showTab('contract');
    showResult(f.contract, 'fav');
  },
};
