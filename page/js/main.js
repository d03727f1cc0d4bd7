// Start of the page: translation of its fixed texts, the tabs, the header,
// and the status poll that drives the loading screen, the header and the
// scan progress.
'use strict';

const App = {
  status: null,
  ready: false,
  moneyKey: '',
  warningsShown: new Set(),
  offlineSince: 0,
};

// The fixed texts of the page, in the page's language.
function translateStatic(root) {
  if (T.lang === 'ru') return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  for (const n of nodes) {
    const parent = n.parentNode && n.parentNode.nodeName;
    if (parent === 'SCRIPT' || parent === 'STYLE') continue;
    if (T.hasCyrillic(n.nodeValue)) n.nodeValue = tr(n.nodeValue);
  }
  for (const node of root.querySelectorAll('[placeholder],[title],[aria-label]')) {
    for (const a of ['placeholder', 'title', 'aria-label']) {
      const v = node.getAttribute(a);
      if (v && T.hasCyrillic(v)) node.setAttribute(a, tr(v));
    }
  }
  document.title = tr(document.title);
  document.documentElement.lang = T.lang;
}

function showTab(name) {
  for (const b of document.querySelectorAll('nav#tabs button')) b.classList.toggle('on', b.dataset.tab === name);
  for (const s of document.querySelectorAll('main > section')) s.hidden = s.id !== 'tab-' + name;
  App.tab = name;
  if (name === 'scan') Scans.refresh();
  if (name === 'favorites') Favorites.load();
  try {
    sessionStorage.setItem('orvane.tab', name);
  } catch (e) {
    /* nothing to keep */
  }
}

// A line under the header: a warning, a failure or a note. Texts are
// Russian and shown translated; each distinct text stands once.
function notice(text, kind, key) {
  if (!text) return;
  const box = $('notices');
  const id = key || kind + ':' + text;
  for (const n of box.children) if (n.dataset.key === id) return;
  const node = el('div', { class: 'notice ' + (kind || ''), 'data-key': id },
    el('span', { class: 'grow' }, tr(text)),
    el('button', { class: 'icon-btn', title: tr('Скрыть'), onclick: () => node.remove() }, '×'));
  box.appendChild(node);
  if (kind === 'info') setTimeout(() => node.remove(), 12000);
}

// ---- loading ----
function showLoading(s) {
  const l = s.loading || {};
  $('loading').hidden = false;
  $('app').hidden = true;
  $('loading-offline').hidden = true;
  setText($('loading-stage'), tr(l.stage || 'Запуск…'));
  const list = $('loading-warnings');
  const warnings = (l.warnings || []).map(tr);
  if (list.childElementCount !== warnings.length) {
    clear(list);
    for (const w of warnings) list.appendChild(el('li', null, w));
  }
  const fatal = !!l.error;
  $('loading-fatal').hidden = !fatal;
  $('loading-spinner').hidden = fatal;
  if (fatal) setText($('loading-fatal-text'), tr(l.error));
}

// ---- header ----
function listChip(id, count, age, title) {
  const text = count ? ageText(age) : tr('нет');
  setText($('h-' + id), text);
  const chip = $('c-' + id);
  chip.classList.toggle('old', !count || (age !== null && age > 3 * 3600));
  const t = tf('{0}: {1} цен, обновлено {2}', title, countText(count || 0), ageText(age));
  if (chip.title !== t) chip.title = t;
}

function renderHeader(s) {
  setText($('h-skins'), countText(s.skins || 0));
  setText($('h-colls'), countText(s.collections || 0));
  listChip('market', s.market_items, s.market_age, 'Market.CSGO');
  listChip('steam', s.steam_items, s.steam_age, 'Steam');
  listChip('live', s.steam_live_items, s.steam_live_age, tr('Лоты Steam'));
  const rate = Money.rate;
  const fx = s.fx || {};
  setText($('h-rate'), rate > 0 ? `${rate.toFixed(2)} ₽/$` : tr('нет'));
  const manual = Settings.local.fx_manual || fx.manual;
  const title = manual ? tr('Свой курс') : fx.cbr ? tf('Курс ЦБ на {0}', fx.cbr_date || '—') : tr('Курс не загружен: суммы в долларах');
  if ($('c-rate').title !== title) $('c-rate').title = title;
}

// Currency, rate and display mode from the status (and the page's own
// choices); everything with amounts is drawn again when they change.
App.applyMoney = function () {
  const s = App.status || {};
  Money.currency = effectiveCurrency(s);
  Money.rate = effectiveRate(s);
  Money.mode = Settings.local.fx_mode || s.fx_mode || 'auto';
  Settings.showCurrency(Money.currency);
  for (const n of document.querySelectorAll('.cur-sign')) setText(n, useRub() ? '(₽)' : '($)');
  const key = `${Money.currency}|${Money.rate}|${Money.mode}`;
  if (key === App.moneyKey) return;
  const first = App.moneyKey === '';
  App.moneyKey = key;
  if (first) return;
  rerenderResult();
  Scans.render();
  Favorites.render();
  Editor.renderRows();
};

function onStatus(s) {
  App.status = s;
  if (!s.loading || !s.loading.ready) return showLoading(s);
  if (!App.ready) onReady(s);
  App.applyMoney();
  renderHeader(s);
  for (const w of s.loading.warnings || []) {
    if (App.warningsShown.has(w)) continue;
    App.warningsShown.add(w);
    notice(w, 'warn');
  }
  Scans.onStatus(s);
  Settings.onStatus(s);
}

function onReady(s) {
  App.ready = true;
  $('loading').hidden = true;
  $('app').hidden = false;
  App.status = s;
  App.applyMoney();
  $('guide').hidden = !!(s.onboarded || Settings.local.onboarded);
  Favorites.load();
  Scans.onStatus(s);
  Scans.poll(Scans.key());
  Editor.restore();
  let tab = 'contract';
  try {
    tab = sessionStorage.getItem('orvane.tab') || 'contract';
  } catch (e) {
    /* the default tab */
  }
  showTab(['contract', 'scan', 'favorites', 'settings'].includes(tab) ? tab : 'contract');
}

async function tick() {
  const r = await get('/api/status', 8000);
  if (r.status === 200 && r.data) {
    App.offlineSince = 0;
    const n = $('notices').querySelector('[data-key="offline"]');
    if (n) n.remove();
    onStatus(r.data);
  } else if (!App.offlineSince) {
    App.offlineSince = Date.now();
  } else if (Date.now() - App.offlineSince > 3000) {
    if (App.ready) notice('Нет связи с программой. Если окно программы закрыто, открой её снова.', 'bad', 'offline');
    else $('loading-offline').hidden = false;
  }
  // Once a second; faster while starting and while a scan runs, so that
  // its progress moves smoothly.
  setTimeout(tick, !App.ready ? 400 : Scans.running ? 250 : 1000);
}

// ---- header actions ----
async function refreshPrices() {
  const b = $('refresh');
  b.disabled = true;
  setText(b, tr('Обновляю…'));
  const r = await post('/api/refresh_market', {}, 180000);
  b.disabled = false;
  setText(b, tr('Обновить цены'));
  if (r.status !== 200) return notice(r.error, 'bad');
  notice(ru('Цены обновлены'), 'info');
  for (const n of (r.data && r.data.notes) || []) notice(n, 'info');
}

async function setLanguage(lang) {
  if (lang === T.lang) return;
  const r = await post('/api/lang', { lang });
  if (r.status !== 200) return notice(r.error, 'bad');
  // The language brings its own currency: the page's own choice gives way.
  Settings.keepLocal({ currency: undefined });
  location.reload();
}

function boot() {
  translateStatic(document.body);
  for (const b of document.querySelectorAll('nav#tabs button')) b.addEventListener('click', () => showTab(b.dataset.tab));
  for (const b of document.querySelectorAll('#lang-switch button')) {
    b.classList.toggle('on', b.dataset.lang === T.lang);
    b.addEventListener('click', () => setLanguage(b.dataset.lang));
  }
  $('refresh').addEventListener('click', refreshPrices);
  $('guide-done').addEventListener('click', () => {
    $('guide').hidden = true;
    Settings.done(true);
  });
  Editor.init();
  Scans.init();
  Settings.init();
  tick();
}

boot();
