// Scans: the form (with the program's defaults), the progress of a running
// scan, and the last result of each scenario in a sortable table.
//
// A result is read whole once; after that the page asks with `since` set to
// the revision it holds and gets only the rows replaced since then. When the
// reply's `saved_at` (or row count) differs from the held result, a new scan
// stands behind the scenario and the whole result is read again.
'use strict';

// The program's defaults, used until the status route brings its own.
const SCAN_DEFAULTS = {
  buy: 'market', sell: 'market', budget: 0, min_volume: 3, min_out_volume: 5, float_pos: 0.85,
  stattrak: true, souvenir: false, mix: true, min_p_profit: 0.0, sort: 'roi', limit: 300,
  order_min_lots: 150, order_max_days: 3,
};
const SORTS = [
  ['roi', 'Доходность'],
  ['profit', 'Прибыль'],
  ['p_profit', 'Шанс прибыли'],
  ['stable', 'Стабильные'],
];

const Scans = {
  held: {},            // scenario key -> result as last read
  missing: {},         // scenario key -> true when the program has none
  defaults: null,
  formFilled: false,
  running: false,
  startedKey: null,
  sort: { col: null, asc: false },
  unavailable: false,  // the program has no scan routes
  lastPoll: 0,
  inFlight: new Set(),
  autoRun: undefined,

  init() {
    fillSelect($('s-buy'), BUY_SOURCES, 'market');
    fillSelect($('s-sell'), SELL_SOURCES, 'market');
    fillSelect($('s-sort'), SORTS, 'roi');
    for (const id of ['s-buy', 's-sell']) $(id).addEventListener('change', () => this.scenarioChanged());
    $('scan-start').addEventListener('click', () => this.start());
    $('scan-defaults').addEventListener('click', () => this.fillForm(this.defaults || SCAN_DEFAULTS));
    this.fillForm(SCAN_DEFAULTS);
  },

  key() {
    return `${$('s-buy').value}>${$('s-sell').value}`;
  },

  fillForm(d) {
    const v = (k) => (d[k] === undefined ? SCAN_DEFAULTS[k] : d[k]);
    $('s-buy').value = v('buy');
    $('s-sell').value = v('sell');
    const conv = useRub() ? Money.rate : 1;
    $('s-budget').value = Number(v('budget')) ? String(Number((v('budget') * conv).toFixed(2))) : '0';
    $('s-min-volume').value = v('min_volume');
    $('s-min-out').value = v('min_out_volume');
    $('s-float-pos').value = v('float_pos');
    $('s-min-p').value = String(Number((v('min_p_profit') * 100).toFixed(2)));
    $('s-sort').value = v('sort');
    $('s-limit').value = v('limit');
    $('s-order-lots').value = v('order_min_lots');
    $('s-order-days').value = v('order_max_days');
    $('s-stattrak').checked = !!v('stattrak');
    $('s-souvenir').checked = !!v('souvenir');
    $('s-mix').checked = !!v('mix');
    this.scenarioChanged();
  },

  params() {
    const num = (id, fallback) => {
      const n = Number($(id).value);
      return $(id).value.trim() === '' || !isFinite(n) ? fallback : n;
    };
    const conv = useRub() ? Money.rate : 1;
    const d = this.defaults || SCAN_DEFAULTS;
    const p = {
      buy: $('s-buy').value,
      sell: $('s-sell').value,
      budget: Math.max(0, num('s-budget', 0)) / conv,
      min_volume: Math.max(0, Math.trunc(num('s-min-volume', d.min_volume))),
      min_out_volume: Math.max(0, Math.trunc(num('s-min-out', d.min_out_volume))),
      float_pos: Math.min(1, Math.max(0, num('s-float-pos', d.float_pos))),
      stattrak: $('s-stattrak').checked,
      souvenir: $('s-souvenir').checked,
      mix: $('s-mix').checked,
      min_p_profit: Math.min(1, Math.max(0, num('s-min-p', 0) / 100)),
      sort: $('s-sort').value,
      limit: Math.max(1, Math.trunc(num('s-limit', d.limit))),
    };
    if (p.buy === 'order') {
      p.order_min_lots = Math.max(0, Math.trunc(num('s-order-lots', d.order_min_lots)));
      p.order_max_days = Math.max(0, num('s-order-days', d.order_max_days));
    }
    return p;
  },

  scenarioChanged() {
    const order = $('s-buy').value === 'order';
    for (const n of document.querySelectorAll('.order-only')) n.hidden = !order;
    this.render();
    this.refresh();
  },

  // Reads the shown scenario unless the page holds it in a form that only
  // a new scan replaces (one without a revision, read whole before).
  refresh() {
    const held = this.held[this.key()];
    if (!held || held.rev) this.poll(this.key());
  },

  // ---- status ----
  onStatus(s) {
    if (s.defaults && !this.defaults) {
      this.defaults = Object.assign({}, SCAN_DEFAULTS, s.defaults);
      if (!this.formFilled) this.fillForm(this.defaults);
    }
    this.formFilled = true;
    const scan = s.scan || {};
    const wasRunning = this.running;
    this.running = !!scan.running;
    const box = $('scan-progress');
    box.hidden = !this.running;
    $('scan-start').disabled = this.running || this.unavailable;
    const mini = $('scan-mini');
    mini.hidden = !this.running;
    if (this.running) {
      const p = Math.max(0, Math.min(1, Number(scan.progress) || 0));
      $('scan-bar').style.width = (p * 100).toFixed(1) + '%';
      const text = p >= 1 ? tr('Считаю лучших кандидатов полностью…') : tf('Ищу контракты… {0}%', Math.floor(p * 100));
      setText($('scan-progress-text'), text);
      setText(mini, text);
    }
    if (wasRunning && !this.running) {
      if (scan.error) this.showError(scan.error);
      const keys = new Set([this.startedKey, this.key()].filter(Boolean));
      for (const k of keys) this.poll(k, true);
      this.startedKey = null;
    }
    // A verification rewrites rows: follow it closely. A result that has a
    // revision is followed now and then, which costs only the changed rows;
    // one without (a fresh scan) comes whole, so it is read again only when
    // something happened: a scan ended, the auto-scan ran, the tab or the
    // scenario was opened.
    const key = this.key();
    const held = this.held[key];
    const verifying = !!(s.verify && s.verify.running);
    const every = verifying ? (held && held.rev ? 2000 : 5000) : held && held.rev ? 15000 : 0;
    if (every && Date.now() - this.lastPoll > every) this.poll(key);
    const autoRun = s.auto ? s.auto.last_run : undefined;
    if (this.autoRun !== undefined && autoRun !== this.autoRun) this.poll(key);
    this.autoRun = autoRun;
  },

  showError(text) {
    const box = $('scan-error');
    box.hidden = !text;
    box.textContent = text ? tr(text) : '';
  },

  async start() {
    this.showError(null);
    const params = this.params();
    const r = await post('/api/scan', params);
    if (r.status === 404) {
      this.unavailable = true;
      return this.showError('Поиск контрактов недоступен в этой версии программы');
    }
    if (r.status !== 200) return this.showError(r.error);
    this.startedKey = `${params.buy}>${params.sell}`;
    this.running = true;
    $('scan-progress').hidden = false;
    $('scan-bar').style.width = '0%';
    setText($('scan-progress-text'), tf('Ищу контракты… {0}%', 0));
    $('scan-start').disabled = true;
  },

  // ---- reading results ----
  async poll(key, whole) {
    if (this.unavailable) return;
    this.lastPoll = Date.now();
    // One request per scenario at a time; a request for the whole result
    // waits for none.
    if (!whole && this.inFlight.has(key)) return;
    this.inFlight.add(key);
    try {
      await this.read(key, whole);
    } finally {
      this.inFlight.delete(key);
    }
  },

  async read(key, whole) {
    const held = this.held[key];
    const since = !whole && held ? `&since=${Number(held.rev) || 0}` : '';
    const r = await get(`/api/scan_result?key=${encodeURIComponent(key)}${since}`, 60000);
    if (r.status === 404) {
      this.unavailable = true;
      this.render();
      return;
    }
    if (r.status !== 200 || !r.data) return;
    const d = r.data;
    if (d.partial) {
      const now = this.held[key];
      if (!now || d.saved_at !== now.saved_at || d.count !== (now.results || []).length) return this.read(key, true);
      for (const [i, row] of d.changed || []) if (i >= 0 && i < now.results.length) now.results[i] = row;
      now.rev = d.rev;
      if ((d.changed || []).length && key === this.key()) this.render();
      return;
    }
    if (!d.results) {
      const changed = key in this.held || !this.missing[key];
      delete this.held[key];
      this.missing[key] = true;
      if (changed && key === this.key()) this.render();
      return;
    }
    const old = this.held[key];
    this.held[key] = d;
    delete this.missing[key];
    if (key === this.key() && (!old || old.saved_at !== d.saved_at || old.rev !== d.rev)) this.render();
  },

  // ---- table ----
  columns() {
    return [
      { id: 'name', label: tr('Контракт'), get: (r) => specLabel(r.spec), text: true },
      { id: 'rarity', label: tr('Выпадет'), get: (r) => (r.rare_out ? 6 : RARITIES.indexOf(r.rarity_in) + 1) },
      { id: 'cost', label: tr('Стоимость'), get: (r) => r.cost, num: true },
      { id: 'ev', label: tr('Ожид.'), title: tr('Ожидание'), get: (r) => r.ev, num: true },
      { id: 'profit', label: tr('Прибыль'), get: (r) => r.profit, num: true },
      { id: 'roi', label: tr('Доходность'), get: (r) => r.roi, num: true },
      { id: 'p_profit', label: tr('Шанс'), title: tr('Шанс прибыли'), get: (r) => r.p_profit, num: true },
      { id: 'safe', label: tr('Окно'), title: tr('Контракт в безопасном окне float'), get: (r) => (r.safe ? 1 : 0) },
    ];
  },

  sortedRows(result) {
    const rows = (result.results || []).map((r, i) => ({ r, i }));
    const col = this.columns().find((c) => c.id === this.sort.col);
    if (!col) return rows;
    const dir = this.sort.asc ? 1 : -1;
    rows.sort((a, b) => {
      const x = col.get(a.r), y = col.get(b.r);
      const c = col.text ? String(x).localeCompare(String(y)) : (x ?? -Infinity) - (y ?? -Infinity);
      return c * dir || a.i - b.i;
    });
    return rows;
  },

  render() {
    const key = this.key();
    const [buy, sell] = key.split('>');
    setText($('scan-title'), tf('Сценарий: {0}', scenarioLabel(buy, sell)));
    const wrap = clear($('scan-table-wrap'));
    const empty = $('scan-empty');
    const result = this.held[key];
    if (this.unavailable) {
      setText($('scan-meta'), '');
      empty.hidden = false;
      empty.textContent = tr('Поиск контрактов недоступен в этой версии программы');
      return;
    }
    if (!result) {
      setText($('scan-meta'), '');
      empty.hidden = false;
      empty.textContent = this.missing[key]
        ? tr('По этому сценарию ещё не искали. Нажми «Найти контракты».')
        : tr('Загружаю результаты…');
      return;
    }
    const rows = result.results || [];
    const meta = [
      tf('найдено {0}', rows.length),
      tf('проверено вариантов: {0}', countText(result.combos || 0)),
      typeof result.seconds === 'number' ? tf('за {0} с', result.seconds) : null,
      result.saved_at ? tf('поиск от {0}', timeText(result.saved_at)) : null,
    ].filter(Boolean).join(' · ');
    setText($('scan-meta'), meta);
    empty.hidden = rows.length > 0;
    if (!rows.length) {
      empty.textContent = tr('Выгодных контрактов не нашлось. Попробуй другой сценарий, бюджет или меньший порог продаж.');
      return;
    }
    const cols = this.columns();
    const headRow = el('tr', null, el('th', null, ''));
    for (const c of cols) {
      const sorted = this.sort.col === c.id;
      headRow.appendChild(el('th', {
        class: 'sort' + (c.num ? ' num' : '') + (sorted ? ' sorted' + (this.sort.asc ? ' asc' : '') : ''),
        'data-col': c.id,
        title: c.title || null,
        onclick: () => this.sortBy(c.id),
      }, c.label));
    }
    const tbody = el('tbody');
    const frag = document.createDocumentFragment();
    for (const { r, i } of this.sortedRows(result)) frag.appendChild(this.rowNode(r, i));
    tbody.appendChild(frag);
    const widths = [30, null, 100, 80, 80, 88, 92, 62, 60];
    const cols2 = el('colgroup', null, widths.map((w) => el('col', { style: w ? `width:${w}px` : null })));
    wrap.appendChild(el('table', { class: 'grid fixed', id: 'scan-table' }, cols2, el('thead', null, headRow), tbody));
  },

  rowNode(r, index) {
    const favId = Favorites.idOf(r);
    const star = el('button', {
      class: 'icon-btn' + (favId ? ' on' : ''), title: favId ? tr('Убрать из избранного') : tr('В избранное'), 'data-role': 'fav',
      onclick: (e) => {
        e.stopPropagation();
        if (favId) Favorites.remove(favId);
        else Favorites.add(r);
      },
    }, favId ? '★' : '☆');
    const first = (r.spec || [])[0] || {};
    const sub = (r.spec || []).map((s) => `${wearOf(Number(s.float)).code} ${floatText(Number(s.float), 4)}`).join(' + ');
    const collections = [...new Set((r.inputs || []).map((x) => x.collection))].join(' + ');
    const other = showOther('table');
    const m = (v, signed) => [money(v, signed), other ? el('div', { class: 'muted' }, moneyOther(v, signed)) : null];
    return el('tr', { class: 'click', 'data-index': index, onclick: () => {
      showTab('contract');
      showResult(r, 'scan');
    } },
      el('td', null, star),
      el('td', null, el('div', { class: 'cell-name' }, thumb(first.image, 'sm'),
        el('div', null,
          el('div', { class: 'name', title: specLabel(r.spec) }, (r.stattrak ? 'StatTrak™ ' : '') + specLabel(r.spec)),
          el('div', { class: 'sub', title: collections }, sub + (collections ? ' · ' + collections : ''))))),
      el('td', null, el('span', { class: 'rar', style: `background:${safeColor(r.rarity_out_color)}` }), tr(r.rarity_out)),
      el('td', { class: 'num' }, m(r.cost)),
      el('td', { class: 'num' }, m(r.ev)),
      el('td', { class: 'num ' + signClass(r.profit) }, m(r.profit, true)),
      el('td', { class: 'num ' + signClass(r.roi) }, pct(r.roi, true)),
      el('td', { class: 'num' }, pct(r.p_profit)),
      el('td', null, r.safe ? el('span', { class: 'pos', title: tr('Контракт в безопасном окне float') }, '✓') : el('span', { class: 'muted' }, '—'),
        r.preliminary ? el('span', { class: 'flag', title: tr('Цены продажи в Steam взяты по лотам; по истории продаж их уточнит проверка') }, tr('предв.')) : null));
  },

  sortBy(col) {
    if (this.sort.col === col) {
      if (this.sort.asc) this.sort = { col: null, asc: false };  // third click: the program's order
      else this.sort.asc = true;
    } else this.sort = { col, asc: false };
    this.render();
  },
};
