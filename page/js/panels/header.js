// The header: counts of the catalogue, ages of the price lists, the rate,
// the refresh button and the currency and language switches; the loading
// screen, the start-up warnings, and the note of a Steam rate-limit pause
// while a live check waits it out.
import * as store from '../store.js';
import { $, el, clear, setText } from '../dom.js';
import { lang, tr, tf, ru } from '../lang.js';
import { post } from '../api.js';
import { count, ageText, num } from '../money.js';
import { notice, dropNotice } from '../notices.js';
import { saveSettings } from '../prefs.js';
import { refreshStatus } from '../status.js';

const warningsShown = new Set();
let waitShown = null;

// "Steam попросил подождать, продолжу через 2 мин" stands while the program
// waits; its minutes change as the pauses grow.
function showWaitNote(text) {
  if (text === waitShown) return;
  if (waitShown) dropNotice('steam-wait');
  waitShown = text || null;
  if (waitShown) notice(waitShown, 'warn', 'steam-wait');
}

function listChip(id, items, age, title) {
  setText($('h-' + id), items ? ageText(age) : tr('нет'));
  const chip = $('c-' + id);
  chip.classList.toggle('old', !items || (age !== null && age > 3 * 3600));
  const t = tf('{0}: {1} цен, обновлено {2}', title, count(items || 0), ageText(age));
  if (chip.title !== t) chip.title = t;
}

function renderHeader(s) {
  setText($('h-skins'), count(s.skins || 0));
  setText($('h-colls'), count(s.collections || 0));
  listChip('market', s.market_items, s.market_age, 'Market.CSGO');
  listChip('steam', s.steam_items, s.steam_age, 'Steam');
  listChip('live', s.steam_live_items, s.steam_live_age, tr('Лоты Steam'));
  const m = store.get('money') || {};
  const fx = s.fx || {};
  setText($('h-rate'), m.rate > 0 ? `${num(m.rate, 2)} ₽/$` : tr('нет'));
  const title = fx.manual ? tr('Свой курс') : fx.cbr ? tf('Курс ЦБ на {0}', fx.cbr_date || '—') : tr('Курс не загружен: суммы в долларах');
  if ($('c-rate').title !== title) $('c-rate').title = title;
  for (const b of document.querySelectorAll('#cur-switch button')) b.classList.toggle('on', b.dataset.cur === m.currency);
  for (const n of document.querySelectorAll('.cur-sign')) setText(n, m.currency === 'RUB' && m.rate > 0 ? '(₽)' : '($)');
}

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

async function refreshPrices() {
  const b = $('refresh');
  b.disabled = true;
  setText(b, tr('Обновляю…'));
  const r = await post('/api/refresh_market', {}, 180000);
  b.disabled = false;
  setText(b, tr('Обновить цены'));
  await refreshStatus();
  if (r.status !== 200) return notice(r.error, 'bad');
  notice(ru('Цены обновлены'), 'info');
  for (const n of (r.data && r.data.notes) || []) notice(n, 'info');
}

async function setLanguage(code) {
  if (code === lang) return;
  const r = await post('/api/lang', { lang: code });
  if (r.status !== 200) return notice(r.error, 'bad');
  location.reload();
}

async function setCurrency(cur) {
  const refused = await saveSettings({ currency: cur });
  if (refused) notice(refused.error, 'bad');
}

export const panel = {
  id: 'header',
  tab: null,
  mount() {
    for (const b of document.querySelectorAll('#lang-switch button')) {
      b.classList.toggle('on', b.dataset.lang === lang);
      b.addEventListener('click', () => setLanguage(b.dataset.lang));
    }
    for (const b of document.querySelectorAll('#cur-switch button')) b.addEventListener('click', () => setCurrency(b.dataset.cur));
    $('refresh').addEventListener('click', refreshPrices);
    store.subscribe(['status', 'money'], (st) => {
      const s = st.status || {};
      if (!s.loading || !s.loading.ready) return showLoading(s);
      $('loading').hidden = true;
      $('app').hidden = false;
      renderHeader(s);
      showWaitNote(s.verify && typeof s.verify.wait_note === 'string' ? s.verify.wait_note : null);
      // A warning stands while the program reports it: one that is gone
      // (its source works again) leaves the page, and shows again if it
      // comes back; one the trader closed stays closed while it lasts.
      const now = new Set(s.loading.warnings || []);
      for (const w of [...warningsShown]) {
        if (now.has(w)) continue;
        warningsShown.delete(w);
        dropNotice('warn:' + w);
      }
      for (const w of now) {
        if (warningsShown.has(w)) continue;
        warningsShown.add(w);
        notice(w, 'warn');
      }
    });
    store.subscribe(['offline'], (st) => {
      if (!st.offline) return dropNotice('offline');
      if (st.ready) notice('Нет связи с программой. Если окно программы закрыто, открой её снова.', 'bad', 'offline');
      else $('loading-offline').hidden = false;
    });
  },
};
