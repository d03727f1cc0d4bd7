// The auto-scan in the settings: on or off, the scenario, the interval, the
// smallest return announced, a run now, and what the last run found (the
// status route's `auto`). Every value is checked before it is sent: the
// settings route drops what it does not accept without a word, so the page
// never sends such a value.
import * as store from '../store.js';
import { $, fillSelect, setText, showBox } from '../dom.js';
import { tr, tf } from '../lang.js';
import { post } from '../api.js';
import { inputText, timeText } from '../money.js';
import { read, clearOnInput } from '../fields.js';
import { saveSettings } from '../prefs.js';
import { refreshStatus, pollFast } from '../status.js';
import { showTab } from '../tabs.js';
import { notice } from '../notices.js';
import { scenarioLabel } from '../labels.js';

// Named as the scan form names them.
const SCENARIOS = ['order>steam', 'steam>steam', 'steam>market', 'market>market'];
const scenarioPairs = () => SCENARIOS.map((k) => [k, scenarioLabel(...k.split('>'))]);
const HOURS = [
  ['1', 'час'],
  ['3', '3 часа'],
  ['6', '6 часов'],
  ['12', '12 часов'],
  ['24', 'сутки'],
];
const ROI = { min: 0, minExclusive: true, max: 500, decimals: 1 };

let filled = false;
// A refusal of the trader's last click (a run now, a save) stays on screen
// until the next click or the next run, so the status poll, which only knows
// the last run's own error, does not wipe it a second later.
let refusal = null;
let refusedAt = null;

function fill(a) {
  $('auto-on').checked = !!a.on;
  $('auto-key').value = a.key || 'order>steam';
  $('auto-hours').value = String(a.hours || 6);
  $('auto-min-roi').value = inputText(Number(((a.min_roi || 0.1) * 100).toFixed(1)));
}

function showState(a) {
  let text;
  if (a.running) text = tr(a.stage || 'Ищу контракты…');
  else if (a.last_run) text = tf('Последний поиск: {0}, новых контрактов: {1}', timeText(a.last_run), a.last_found === null || a.last_found === undefined ? '—' : a.last_found);
  else text = tr('Автопоиск ещё не запускался');
  setText($('auto-state'), text);
  $('auto-now').disabled = !!a.running;
  $('auto-show').hidden = !!a.running || !(a.last_found > 0);
  if (refusal && (a.running || (a.last_run || null) !== refusedAt)) refusal = null;
  showBox($('auto-error'), refusal || (a.error ? tf('Последний поиск не удался: {0}', tr(a.error)) : null));
}

function refuse(message) {
  const a = ((store.get('status') || {}).auto) || {};
  refusal = message || null;
  refusedAt = a.last_run || null;
  showBox($('auto-error'), refusal);
}

async function save() {
  const roi = read($('auto-min-roi'), ROI);
  if (roi === undefined) return;
  const refused = await saveSettings({
    auto_on: $('auto-on').checked,
    auto_key: $('auto-key').value,
    auto_hours: Number($('auto-hours').value),
    auto_min_roi: roi / 100,
  });
  refuse(refused ? refused.error : null);
  if (!refused) notice(tr('Настройки автопоиска сохранены'), 'info', 'auto-saved');
}

// The scan tab on the scenario the auto-scan searches: its result holds
// what the last run found.
function showResult() {
  const a = ((store.get('status') || {}).auto) || {};
  const [buy, sell] = String(a.key || '').split('>');
  if (!buy || !sell) return;
  $('s-buy').value = buy;
  $('s-sell').value = sell;
  $('s-buy').dispatchEvent(new Event('change'));
  showTab('scan');
}

async function runNow() {
  $('auto-now').disabled = true;
  const r = await post('/api/auto_now');
  if (r.status !== 200) {
    $('auto-now').disabled = false;
    return refuse(r.error);
  }
  refuse(null);
  pollFast();
  await refreshStatus();
}

export const panel = {
  id: 'auto',
  tab: 'settings',
  mount() {
    fillSelect($('auto-key'), scenarioPairs(), 'order>steam');
    fillSelect($('auto-hours'), HOURS, '6');
    $('auto-save').addEventListener('click', save);
    $('auto-now').addEventListener('click', runNow);
    $('auto-show').addEventListener('click', showResult);
    clearOnInput($('auto-min-roi'));
    store.subscribe(['status'], (s) => {
      const a = (s.status || {}).auto;
      if (!a) return;
      if (!filled) {
        fill(a);
        filled = true;
      }
      showState(a);
    });
  },
};
