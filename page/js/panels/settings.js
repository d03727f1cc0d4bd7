// Settings: how Steam sell prices are chosen, fees and the outlier cap, the
// display currency with a manual rate, and how much of the second currency
// is shown. Every number is checked at its field; a refusal of the program
// is shown at the field it names.
import * as store from '../store.js';
import { $, fillSelect, showBox } from '../dom.js';
import { tr, tf } from '../lang.js';
import { post } from '../api.js';
import { num, inputText } from '../money.js';
import { read, readAll, showRefusal, clearOnInput } from '../fields.js';
import { refreshStatus } from '../status.js';
import { saveSettings } from '../prefs.js';

const FX_MODES = [
  ['auto', 'В сводке расчёта'],
  ['full', 'Везде'],
  ['lite', 'Нигде'],
];

let filled = false;

function fill(s) {
  const mode = s.sell_mode || 'history';
  for (const input of document.querySelectorAll('#set-sell-mode input')) input.checked = input.value === mode;
  if (s.fees) {
    $('set-fee-market').value = inputText(s.fees.market * 100);
    $('set-fee-steam').value = inputText(s.fees.steam * 100);
  }
  $('set-cap').checked = !!s.cap_outliers;
  const fx = s.fx || {};
  $('set-fx-manual').value = fx.manual ? inputText(fx.manual) : '';
  $('set-fx-mode').value = s.fx_mode || 'auto';
  showCurrency(s);
  $('set-cbr').textContent = fx.cbr ? tf('Курс ЦБ: {0} ₽ за $ на {1}', num(fx.cbr, 2), fx.cbr_date || '—') : tr('Курс ЦБ не загружен');
}

function showCurrency() {
  const m = store.get('money') || {};
  for (const input of document.querySelectorAll('#set-currency input')) input.checked = input.value === m.currency;
  for (const b of document.querySelectorAll('#cur-switch button')) b.classList.toggle('on', b.dataset.cur === m.currency);
}

const send = saveSettings;

async function saveSellMode(mode) {
  const refused = await send({ sell_mode: mode });
  if (!refused) return showBox($('set-sell-note'), null);
  const s = store.get('status') || {};
  for (const input of document.querySelectorAll('#set-sell-mode input')) input.checked = input.value === (s.sell_mode || 'history');
  showBox($('set-sell-note'), refused.error);
}

async function setCurrency(cur) {
  const refused = await send({ currency: cur });
  showBox($('set-fx-note'), refused ? refused.error : null);
  showCurrency();
}

async function saveFx() {
  const manual = read($('set-fx-manual'), { min: 10, max: 1000, minExclusive: true, maxExclusive: true, blank: 'allow' });
  if (manual === undefined) return;
  const refused = await send({ fx_manual: manual, fx_mode: $('set-fx-mode').value });
  if (refused) return showRefusal(refused, { fx_manual: $('set-fx-manual') }, $('set-fx-note'));
  showBox($('set-fx-note'), 'Сохранено.');
}

async function saveFees() {
  showBox($('set-fees-note'), null);
  const inputs = { market: $('set-fee-market'), steam: $('set-fee-steam') };
  const { ok, values } = readAll({ market: [inputs.market, { min: 0, max: 50 }], steam: [inputs.steam, { min: 0, max: 50 }] });
  if (!ok) return;
  const r = await post('/api/fees', { market: values.market / 100, steam: values.steam / 100, cap_outliers: $('set-cap').checked });
  if (r.status !== 200) return showRefusal(r, inputs, $('set-fees-note'));
  await refreshStatus();
  showBox($('set-fees-note'), 'Комиссии применены. Результаты, посчитанные с другими комиссиями, отмечены — их можно пересчитать.');
}

export const panel = {
  id: 'settings',
  tab: 'settings',
  mount() {
    fillSelect($('set-fx-mode'), FX_MODES, 'auto');
    for (const input of document.querySelectorAll('#set-sell-mode input')) input.addEventListener('change', () => saveSellMode(input.value));
    for (const input of document.querySelectorAll('#set-currency input')) input.addEventListener('change', () => setCurrency(input.value));
    $('set-fees-save').addEventListener('click', saveFees);
    $('set-fx-save').addEventListener('click', saveFx);
    clearOnInput($('set-fee-market'), $('set-fee-steam'), $('set-fx-manual'));
    store.subscribe(['status'], (s) => {
      if (filled || !s.ready) return;
      filled = true;
      fill(s.status || {});
    });
    store.subscribe(['money'], showCurrency);
  },
};

