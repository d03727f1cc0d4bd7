// The verification of the shown scenario's results: start a limited run
// (the best rows until enough good ones are found) or a full one, stop it,
// resume it; its progress (checked, good, target) with the estimate
// counting down, Steam's wait note while a pause runs, and the cooldown
// after a rate limit with its automatic resume. The rows it replaces reach
// the table through the scans panel (the result's revisions).
import * as store from '../store.js';
import { $, setText } from '../dom.js';
import { tr, tf } from '../lang.js';
import { post } from '../api.js';
import { count } from '../money.js';
import { read as readField, mark } from '../fields.js';
import { pollFast } from '../status.js';
import { scenarioLabel } from '../labels.js';

// What the run asks for before its first row is counted.
function firstText(phase) {
  if (phase === 'ladder') return tr('запрашиваю первую лесенку…');
  if (phase === 'history') return tr('запрашиваю первую историю продаж…');
  if (phase === 'listings') return tr('запрашиваю лоты по float…');
  return tr('начинаю проверку…');
}

let pending = false;
let eta = { value: 0, at: 0, seq: null };  // the last estimate and when it came
let ticker = null;
let problem = null;  // a refusal of the last start, shown until the next one

function clock(seconds) {
  const s = Math.max(0, Math.round(seconds));
  const m = Math.floor(s / 60);
  return m ? tf('{0} мин {1} с', m, s % 60) : tf('{0} с', s);
}

function note(text, cls) {
  const box = $('verify-note');
  box.hidden = !text;
  box.className = 'note ' + (cls || '');
  setText(box, text || '');
}

function state() {
  const s = store.get('status') || {};
  const k = store.get('scanKey') || '';
  const v = s.verify || {};
  const digest = ((s.scan || {}).held || {})[k];
  // The record belongs to the result it verified: after a new scan of the
  // scenario it describes nothing shown.
  const mine = v.key === k && (!v.saved_at || !digest || !digest.saved_at || v.saved_at === digest.saved_at);
  return {
    k, v, digest, mine,
    running: !!v.running && mine,
    cooling: mine && Number(v.cooldown_until) * 1000 > Date.now(),
  };
}

function render() {
  const { k, v, digest, mine, running, cooling } = state();
  const box = $('verify-box');
  box.hidden = !digest || !digest.count;
  if (box.hidden) return;
  $('verify-top').disabled = pending || running;
  $('verify-full').disabled = pending || running;
  $('verify-stop').hidden = !(running || cooling);
  $('verify-resume').hidden = running || cooling || !(digest.verify_incomplete || (mine && (v.stopped || v.error)));

  // The estimate counts down between the program's recounts (every third row).
  if (running && (v.eta !== eta.value || v.seq !== eta.seq)) eta = { value: Number(v.eta) || 0, at: Date.now(), seq: v.seq };
  const left = running ? Math.max(0, eta.value - (Date.now() - eta.at) / 1000) : 0;

  const shown = mine && (running || cooling || v.checked > 0 || v.stopped || !!v.error);
  $('verify-progress').hidden = !shown;
  if (shown) {
    const full = !!v.full;
    const share = full ? (v.total ? v.checked / v.total : 0) : (v.target ? v.good / v.target : 0);
    $('verify-bar').style.width = (Math.min(1, share) * 100).toFixed(1) + '%';
    // Before the first row is counted, what the run is asking for.
    const first = running && !v.checked && !v.pruned ? firstText(v.phase) : null;
    const parts = [
      first,
      full ? tf('проверено {0} из {1}', count(v.checked), count(v.total)) : tf('проверено {0}', count(v.checked)),
      full ? tf('выгодных {0}', count(v.good)) : tf('выгодных {0} из {1}', count(v.good), count(v.target)),
      v.pruned ? tf('отсеяно по истории {0}', count(v.pruned)) : null,
      running && left > 0 ? tf('осталось около {0}', clock(left)) : null,
    ].filter(Boolean);
    const head = running ? tr('Проверяю по живым данным') : cooling ? tr('Пауза') : v.stopped ? tr('Проверка остановлена') : v.error ? tr('Проверка прервана') : tr('Проверка закончена');
    setText($('verify-text'), head + ': ' + parts.join(' · '));
  }

  if (problem) note(tr(problem), 'bad');
  else if (cooling) note(tr(v.error || '') + ' ' + tf('Продолжу сам через {0}.', clock(Number(v.cooldown_until) - Date.now() / 1000)), 'warn');
  else if (running && v.wait_note) note(tr(v.wait_note), 'warn');
  else if (v.running && !mine && v.key) note(tf('Идёт проверка сценария {0}; новая проверка её остановит', scenarioLabel(...v.key.split('>'))), '');
  else if (mine && !running && v.error) note(tr(v.error), 'bad');
  else note(null);

  // While something moves, the page moves with it once a second.
  const live = running || cooling;
  if (live && !ticker) ticker = setInterval(render, 1000);
  if (!live && ticker) {
    clearInterval(ticker);
    ticker = null;
  }
}

async function start(path, target) {
  const k = store.get('scanKey');
  if (!k) return;
  problem = null;
  pending = true;
  render();
  // A start first waits (up to 10 s) for a running verification to end.
  const r = await post(path, { key: k, target }, 30000);
  pending = false;
  if (r.status !== 200) problem = r.error;
  pollFast();
  render();
}

function limited() {
  const input = $('verify-target');
  const target = readField(input, { min: 1, max: 3000, whole: true });
  if (target !== undefined) start('/api/verify_top', target);
}

function resume() {
  const { v, mine } = state();
  start('/api/verify_resume', mine ? Number(v.target) || 0 : 0);
}

async function stop() {
  problem = null;
  await post('/api/verify_stop', {});
  pollFast();
}

export const panel = {
  id: 'verify',
  tab: 'scan',
  mount() {
    $('verify-top').addEventListener('click', limited);
    $('verify-full').addEventListener('click', () => start('/api/verify_top', 0));
    $('verify-resume').addEventListener('click', resume);
    $('verify-stop').addEventListener('click', stop);
    $('verify-target').addEventListener('input', () => mark($('verify-target'), null));
    store.subscribe(['status', 'scanKey'], render);
  },
  onShow() {
    render();
  },
};
