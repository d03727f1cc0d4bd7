// The contract editor: skin search as you type, the rows of the contract,
// the rarity rule and contract size as they are built, the buy and sell
// sources, and the evaluation of what was built.
'use strict';

const VARIANTS = [
  ['normal', 'Обычный'],
  ['stattrak', 'StatTrak™'],
  ['souvenir', 'Сувенирный'],
];

const Editor = {
  rows: [],
  nextId: 1,
  search: { seq: 0, items: [], sel: -1, timer: null },

  init() {
    fillSelect($('e-buy'), BUY_SOURCES, 'market');
    fillSelect($('e-sell'), SELL_SOURCES, 'market');
    const box = $('skin-search');
    box.addEventListener('input', () => this.queueSearch());
    box.addEventListener('keydown', (e) => this.searchKey(e));
    box.addEventListener('focus', () => this.search.items.length && this.showResults(true));
    document.addEventListener('mousedown', (e) => {
      if (!e.target.closest('.search')) this.showResults(false);
    });
    $('evaluate').addEventListener('click', () => this.evaluate());
    $('clear-rows').addEventListener('click', () => {
      this.rows = [];
      this.changed();
    });
    for (const id of ['e-buy', 'e-sell', 'e-min-out']) $(id).addEventListener('change', () => this.save());
    this.renderRows();
  },

  // ---- search ----
  queueSearch() {
    clearTimeout(this.search.timer);
    this.search.timer = setTimeout(() => this.runSearch(), 160);
  },

  async runSearch() {
    const q = $('skin-search').value.trim();
    const seq = ++this.search.seq;
    if ([...q].length < 2) {
      this.search.items = [];
      this.showResults(false);
      return;
    }
    const r = await get('/api/skins?q=' + encodeURIComponent(q));
    if (seq !== this.search.seq) return;  // a newer query is on its way
    this.search.items = r.status === 200 && Array.isArray(r.data) ? r.data : [];
    this.search.sel = this.search.items.length ? 0 : -1;
    this.renderResults(r.status === 200 ? null : r.error);
  },

  renderResults(error) {
    const list = clear($('search-results'));
    if (error) list.appendChild(el('div', { class: 'search-none' }, tr(error)));
    else if (!this.search.items.length) list.appendChild(el('div', { class: 'search-none' }, tr('Ничего не нашлось')));
    this.search.items.forEach((s, i) => {
      list.appendChild(el('div', {
        class: 'search-item' + (i === this.search.sel ? ' sel' : ''),
        style: `border-left-color:${safeColor(s.color)}`,
        'data-id': s.id,
        onmousedown: (e) => {
          e.preventDefault();
          this.pick(s);
        },
      }, thumb(s.image),
      el('div', null,
        el('div', { class: 'name' }, s.name),
        el('div', { class: 'sub' }, `${tr(s.rarity)} · ${s.collection} · ${floatText(s.min_float, 2)}–${floatText(s.max_float, 2)}`,
          s.stattrak ? ' · ST' : '', s.souvenir ? ' · ' + tr('сувенир') : ''))));
    });
    this.showResults(true);
  },

  showResults(on) {
    $('search-results').hidden = !on;
  },

  searchKey(e) {
    const n = this.search.items.length;
    if (e.key === 'Escape') return this.showResults(false);
    if (!n) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      this.search.sel = (this.search.sel + (e.key === 'ArrowDown' ? 1 : n - 1)) % n;
      this.renderResults();
      const sel = $('search-results').querySelector('.sel');
      if (sel) sel.scrollIntoView({ block: 'nearest' });
    } else if (e.key === 'Enter' && this.search.sel >= 0) {
      e.preventDefault();
      this.pick(this.search.items[this.search.sel]);
    }
  },

  pick(skin) {
    const rule = this.rule();
    const size = contractSize(skin.rarity_idx);
    const last = this.rows[this.rows.length - 1];
    const lastFloat = last ? Number(last.float) : NaN;
    const float = lastFloat >= skin.min_float && lastFloat <= skin.max_float
      ? last.float : String(Number(((skin.min_float + skin.max_float) / 2).toFixed(4)));
    const variant = last && last.variant === 'stattrak' && skin.stattrak ? 'stattrak' : 'normal';
    this.rows.push({
      id: this.nextId++, skin, skin_id: skin.id, name: skin.name, image: skin.image,
      variant, float, count: Math.max(1, size - rule.total), priceUsd: null,
    });
    $('skin-search').value = '';
    this.search.items = [];
    this.showResults(false);
    this.changed();
  },

  // ---- rows ----
  rule() {
    const known = this.rows.filter((r) => r.skin);
    const rarities = [...new Set(known.map((r) => r.skin.rarity_idx))];
    const total = this.rows.reduce((n, r) => n + (Number(r.count) || 0), 0);
    const rarity = rarities.length === 1 ? rarities[0] : null;
    return { rarities, rarity, total, size: rarity === null ? 10 : contractSize(rarity) };
  },

  renderRule() {
    const box = clear($('rule'));
    if (!this.rows.length) {
      box.appendChild(el('span', { class: 'muted' }, tr('Контракт пуст: найди скин и добавь его.')));
      return;
    }
    const r = this.rule();
    const problems = [];
    if (r.rarities.length > 1) problems.push(tr('Все скины должны быть одной редкости'));
    const st = this.rows.filter((x) => x.variant === 'stattrak').length;
    if (st && st !== this.rows.length) problems.push(tr('StatTrak нельзя смешивать с обычными скинами'));
    if (r.rarity === 5 && this.rows.some((x) => x.variant === 'souvenir')) problems.push(tr('Сувенирные скины на нож обменять нельзя'));
    if (r.rarity !== null) {
      box.appendChild(el('span', null,
        el('span', { class: 'rar', style: `background:${RARITY_COLORS[r.rarity]}` }), tr(RARITIES[r.rarity]), ' → ',
        el('span', { class: 'rar', style: `background:${RARITY_COLORS[r.rarity + 1]}` }), tr(RARITIES[r.rarity + 1])));
    }
    const ok = r.total === r.size && !problems.length;
    box.appendChild(el('span', { class: 'size ' + (ok ? 'ok' : r.total > r.size ? 'bad' : ''), id: 'rule-size' }, tf('{0} из {1}', r.total, r.size)));
    if (r.total < r.size) box.appendChild(el('span', { class: 'muted' }, tf('добавь ещё {0}', r.size - r.total)));
    else if (r.total > r.size) box.appendChild(el('span', { class: 'bad' }, tf('лишних {0}', r.total - r.size)));
    else if (ok) box.appendChild(el('span', { class: 'ok' }, tr('можно считать')));
    if (r.rarity === 5) box.appendChild(el('span', { class: 'muted' }, tr('тайные меняются по 5 на нож или перчатки')));
    for (const p of problems) box.appendChild(el('span', { class: 'bad' }, p));
  },

  renderRows() {
    const list = clear($('rows'));
    for (const row of this.rows) list.appendChild(this.rowNode(row));
    this.renderRule();
  },

  rowNode(row) {
    const s = row.skin;
    const variants = VARIANTS.filter(([v]) => v === 'normal' || v === row.variant || (s && s[v]));
    const priceSign = useRub() ? '₽' : '$';
    const shownPrice = row.priceUsd === null ? '' : String(Number((row.priceUsd * (useRub() ? Money.rate : 1)).toFixed(2)));
    const f = Number(row.float);
    const floatOk = row.float !== '' && isFinite(f) && (!s || (f >= s.min_float - 1e-9 && f <= s.max_float + 1e-9));
    const hint = s
      ? (floatOk ? `${wearOf(f).code} · ` : '') + tf('float от {0} до {1}', floatText(s.min_float, 2), floatText(s.max_float, 2))
      : row.collection || '';

    const floatInput = el('input', { type: 'text', inputmode: 'decimal', value: row.float, class: floatOk ? '' : 'bad', 'data-role': 'float' });
    floatInput.addEventListener('input', () => {
      row.float = floatInput.value.trim().replace(',', '.');
      this.refreshRow(row, node);
    });
    const countInput = el('input', { type: 'number', min: 1, max: 10, step: 1, value: row.count, 'data-role': 'count' });
    countInput.addEventListener('input', () => {
      row.count = Math.max(0, Math.trunc(Number(countInput.value) || 0));
      this.renderRule();
      this.save();
    });
    const priceInput = el('input', { type: 'text', inputmode: 'decimal', value: shownPrice, placeholder: tr('по рынку'), 'data-role': 'price' });
    priceInput.addEventListener('input', () => {
      const v = priceInput.value.trim().replace(',', '.');
      const n = Number(v);
      row.priceUsd = v === '' || !isFinite(n) || n < 0 ? null : n / (useRub() ? Money.rate : 1);
      priceInput.classList.toggle('bad', v !== '' && row.priceUsd === null);
      this.save();
    });
    const variantSelect = el('select', { 'data-role': 'variant' }, variants.map(([v, label]) => option(v, tr(label), v === row.variant)));
    variantSelect.addEventListener('change', () => {
      row.variant = variantSelect.value;
      this.renderRule();
      this.save();
    });

    const node = el('div', { class: 'row', style: s ? `border-left-color:${safeColor(s.color)}` : null, 'data-id': row.skin_id },
      el('div', { class: 'row-head' }, thumb(row.image),
        el('div', { class: 'info' },
          el('div', { class: 'name', title: row.name }, row.name),
          el('div', { class: 'sub' }, s ? `${tr(s.rarity)} · ${s.collection}` : '')),
        el('button', { class: 'icon-btn', title: tr('Убрать из контракта'), onclick: () => this.remove(row) }, '×')),
      el('div', { class: 'row-fields' },
        el('label', null, tr('Вариант'), variantSelect),
        el('label', null, 'Float', floatInput),
        el('label', null, tr('Кол-во'), countInput),
        el('label', null, tf('Своя цена, {0}', priceSign), priceInput)),
      el('div', { class: 'hint', 'data-role': 'hint' }, hint));
    return node;
  },

  // Only the float's hint and mark change while typing, so the input keeps
  // its focus and caret.
  refreshRow(row, node) {
    const s = row.skin;
    const f = Number(row.float);
    const ok = row.float !== '' && isFinite(f) && (!s || (f >= s.min_float - 1e-9 && f <= s.max_float + 1e-9));
    node.querySelector('[data-role=float]').classList.toggle('bad', !ok);
    if (s) {
      node.querySelector('[data-role=hint]').textContent =
        (ok ? `${wearOf(f).code} · ` : '') + tf('float от {0} до {1}', floatText(s.min_float, 2), floatText(s.max_float, 2));
    }
    this.save();
  },

  remove(row) {
    this.rows = this.rows.filter((r) => r !== row);
    this.changed();
  },

  changed() {
    this.renderRows();
    this.save();
  },

  // ---- evaluation ----
  spec() {
    return this.rows.map((r) => {
      const row = { skin_id: r.skin_id, name: r.name, variant: r.variant, float: Number(r.float), count: Number(r.count) || 0 };
      if (r.priceUsd !== null) row.price = Number(r.priceUsd.toFixed(6));
      if (r.image) row.image = r.image;
      return row;
    });
  },

  request() {
    return {
      spec: this.spec(),
      buy: $('e-buy').value,
      sell: $('e-sell').value,
      min_out_volume: Math.max(0, Math.trunc(Number($('e-min-out').value) || 0)),
    };
  },

  showError(text) {
    const box = $('eval-error');
    box.hidden = !text;
    box.textContent = text ? tr(text) : '';
  },

  async evaluate() {
    if (!this.rows.length) return this.showError('Сначала добавь скины в контракт');
    if (this.rows.some((r) => r.float === '' || !isFinite(Number(r.float)))) return this.showError('Укажи float у каждого скина');
    const req = this.request();
    const button = $('evaluate');
    button.disabled = true;
    const r = await post('/api/evaluate', req);
    button.disabled = false;
    if (r.status !== 200 || !r.data) {
      this.showError(r.error);
      return;
    }
    this.showError(null);
    const result = r.data;
    result.spec = req.spec;
    this.evaluated = true;
    showResult(result, 'editor');
    if (this.renameFrom(result)) {
      this.renderRows();
      await this.resolveSkins();
    }
    this.save();
  },

  // The program names the inputs in the current language; rows that came
  // from an earlier page (another language) take those names. True when a
  // name changed.
  renameFrom(result) {
    let k = 0;
    let changed = false;
    for (const row of this.rows) {
      const n = Number(row.count) || 0;
      if (n <= 0) continue;
      const input = (result.inputs || [])[k];
      k += n;
      if (!input || input.skin === row.name) continue;
      row.name = input.skin;
      if (input.image) row.image = input.image;
      if (row.skin) row.skin.name = input.skin;
      changed = true;
    }
    return changed;
  },

  // Puts a contract from a scan or a favourite into the editor.
  async load(contract) {
    this.rows = (contract.spec || []).map((s) => ({
      id: this.nextId++, skin: null, skin_id: s.skin_id, name: s.name || s.skin_id, image: s.image || null,
      variant: s.variant || 'normal', float: String(s.float), count: Number(s.count) || 1,
      priceUsd: s.price === undefined || s.price === null || s.price === '' ? null : Number(s.price),
    }));
    if (contract.buy) $('e-buy').value = contract.buy;
    if (contract.sell) $('e-sell').value = contract.sell;
    showTab('contract');
    this.changed();
    await this.resolveSkins();
    this.evaluate();
  },

  // Rows that came without their catalogue record (from a scan, a favourite
  // or an earlier page) look it up by name.
  async resolveSkins() {
    const missing = this.rows.filter((r) => !r.skin);
    await Promise.all(missing.map(async (row) => {
      const r = await get('/api/skins?q=' + encodeURIComponent(row.name));
      const hit = r.status === 200 && Array.isArray(r.data) ? r.data.find((s) => s.id === row.skin_id) : null;
      if (hit) {
        row.skin = hit;
        row.name = hit.name;
        row.image = hit.image;
      }
    }));
    if (missing.length) this.changed();
  },

  // The editor survives the page's reload after a language change.
  save() {
    try {
      sessionStorage.setItem('orvane.editor', JSON.stringify({
        rows: this.rows.map((r) => ({ skin_id: r.skin_id, name: r.name, image: r.image, variant: r.variant, float: r.float, count: r.count, price: r.priceUsd })),
        buy: $('e-buy').value, sell: $('e-sell').value, min_out: $('e-min-out').value, evaluated: !!this.evaluated,
      }));
    } catch (e) {
      /* storage full or off: nothing to keep */
    }
  },

  async restore() {
    let saved = null;
    try {
      saved = JSON.parse(sessionStorage.getItem('orvane.editor') || 'null');
    } catch (e) {
      saved = null;
    }
    if (!saved || !Array.isArray(saved.rows) || !saved.rows.length) return;
    this.rows = saved.rows.map((s) => ({
      id: this.nextId++, skin: null, skin_id: s.skin_id, name: s.name, image: s.image, variant: s.variant || 'normal',
      float: String(s.float), count: Number(s.count) || 1, priceUsd: typeof s.price === 'number' ? s.price : null,
    }));
    if (saved.buy) $('e-buy').value = saved.buy;
    if (saved.sell) $('e-sell').value = saved.sell;
    if (saved.min_out !== undefined) $('e-min-out').value = saved.min_out;
    this.renderRows();
    // An evaluation brings the names in the page's language; a search by
    // name then finds the rest of each skin's record.
    if (saved.evaluated) await this.evaluate();
    await this.resolveSkins();
  },
};

function fillSelect(select, pairs, value) {
  clear(select);
  for (const [v, label] of pairs) select.appendChild(option(v, tr(label), v === value));
}
