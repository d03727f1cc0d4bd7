// Market keys in the settings, one row per keyed service the status lists
// (`key_services`: its word, name, key field, what the key gives and where
// it is made), in the status's order. A key typed here goes to the program,
// which tests it against its service at once; the result is shown under the
// field. A key the program kept
// leaves the field; one it refused stays there, masked, with a button that
// shows it, so a typo can be mended. The page never shows a key the program
// holds: the status carries only whether each key is set. CS2Cap's quota and the Skinstrack downloads of the month stand
// beside their keys.
import * as store from '../store.js';
import { $, el } from '../dom.js';
import { tr, tf } from '../lang.js';
import { post } from '../api.js';
import { count } from '../money.js';
import { refreshStatus } from '../status.js';

// The keyed services as the status listed them; empty until the first
// status of the ready program.
let SERVICES = [];

// A key test waits for its service, Skinstrack up to three minutes.
const TEST_TIMEOUT_MS = 200000;
const SKINSTRACK_MONTHLY = 50;

function dateText(unix) {
  const d = new Date(unix * 1000);
  const p = (n) => String(n).padStart(2, '0');
  return `${p(d.getDate())}.${p(d.getMonth() + 1)}.${d.getFullYear()}`;
}

function stateText(svc, s) {
  const set = !!(s.keys && s.keys[svc.id]);
  const parts = [tr(set ? 'Ключ задан.' : 'Ключ не задан.')];
  if (svc.id === 'skinstrack' && set) parts.push(tf('Скачиваний в этом месяце: {0} из {1}.', count(s.skinstrack_used || 0), SKINSTRACK_MONTHLY));
  const q = s.cs2cap_quota;
  if (svc.id === 'cs2cap' && set && q && q.remaining !== null && q.remaining !== undefined) {
    parts.push(q.limit !== null && q.limit !== undefined ? tf('Осталось запросов: {0} из {1}.', count(q.remaining), count(q.limit))
      : tf('Осталось запросов: {0}.', count(q.remaining)));
    if (q.reset) parts.push(tf('Лимит обновится {0}.', dateText(q.reset)));
    if (q.tier) parts.push(tf('Тариф: {0}.', q.tier));
  }
  return parts.join(' ');
}

function render(s) {
  for (const svc of SERVICES) {
    const set = !!(s.keys && s.keys[svc.id]);
    const state = stateText(svc, s);
    if ($(`key-${svc.id}-state`).textContent !== state) $(`key-${svc.id}-state`).textContent = state;
    $(`key-${svc.id}-clear`).hidden = !set;
    const hint = tr(set ? 'вставь новый ключ' : 'вставь ключ');
    if ($(`key-${svc.id}`).placeholder !== hint) $(`key-${svc.id}`).placeholder = hint;
  }
}

// Shows a finished (translated) text under the key's field.
function note(svc, text, kind) {
  const n = $(`key-${svc.id}-note`);
  n.hidden = !text;
  n.textContent = text || '';
  n.className = 'note' + (kind ? ' ' + kind : '');
}

function busy(svc, on) {
  const b = $(`key-${svc.id}-save`);
  b.disabled = on;
  b.textContent = tr(on ? 'Проверяю…' : 'Проверить и сохранить');
  $(`key-${svc.id}-clear`).disabled = on;
}

// What the program did with a key whose test failed: the message names the
// key when the service refused it, and the old key came back then (for
// Skinstrack after any failure); otherwise the new key stays.
function failureText(svc, message, hadKey) {
  const refusedKey = /ключ/.test(message);
  if (refusedKey || svc.old_key_on_any_failure) {
    // The service's own words send the trader to the settings, where the
    // trader already is: said for the field instead.
    const refusal = /^(.+) не принял ключ\. Проверь его в «Настройках»\.$/.exec(message);
    const head = refusal ? tf('{0} не принял ключ. Он остался в поле: исправь его и нажми «Проверить и сохранить».', refusal[1])
      : refusedKey ? tf('Ключ не принят: {0}', tr(message)) : tf('Проверить ключ не удалось, он не сохранён: {0}', tr(message));
    if (!hadKey) return head;
    return head + (/[.!?…]$/.test(head) ? ' ' : '. ') + tr('Оставлен прежний ключ.');
  }
  return tf('Ключ сохранён, но проверить его сейчас не удалось: {0}', message);
}

// Sends a key (null removes it); true when the program kept what was sent.
async function send(svc, value) {
  const s = store.get('status') || {};
  const hadKey = !!(s.keys && s.keys[svc.id]);
  busy(svc, true);
  note(svc, value === null ? null : tr('Проверяю ключ…'), null);
  try {
    const r = await post('/api/settings', { [svc.field]: value }, TEST_TIMEOUT_MS);
    await refreshStatus();
    if (r.status !== 200) {
      note(svc, tr(r.error), 'bad');
      return false;
    }
    const errors = (r.data && r.data.errors) || [];
    if (value === null) {
      note(svc, tr('Ключ удалён.'), 'ok');
      return true;
    }
    if (!errors.length) {
      note(svc, tr('Ключ проверен и сохранён.'), 'ok');
      return true;
    }
    const message = errors.join('; ');
    note(svc, failureText(svc, message, hadKey), 'bad');
    return !(/ключ/.test(message) || svc.old_key_on_any_failure);
  } finally {
    // The result stands before the button comes back.
    busy(svc, false);
  }
}

function showKey(svc, shown) {
  $(`key-${svc.id}`).type = shown ? 'text' : 'password';
  const b = $(`key-${svc.id}-show`);
  b.textContent = tr(shown ? 'Скрыть' : 'Показать');
  b.setAttribute('aria-pressed', shown ? 'true' : 'false');
}

async function saveKey(svc) {
  const input = $(`key-${svc.id}`);
  const value = input.value.trim();
  if (!value) return note(svc, tr('Вставь ключ в поле.'), 'bad');
  // A key the program kept leaves the field; a refused one stays, masked.
  if (await send(svc, value)) input.value = '';
  showKey(svc, false);
}

// One service's row: its name and what the key gives, the field with its
// buttons, the key's state with where to get one, and the note of the last
// test.
function row(svc) {
  const id = `key-${svc.id}`;
  const input = el('input', { id, class: 'key-input', type: 'password', autocomplete: 'off', spellcheck: 'false',
    'aria-label': tf('Ключ {0}', svc.name) });
  const show = el('button', { class: 'btn small ghost', id: `${id}-show`, type: 'button', 'aria-pressed': 'false',
    onclick: () => showKey(svc, input.type === 'password') }, tr('Показать'));
  const save = el('button', { id: `${id}-save`, class: 'btn small', onclick: () => saveKey(svc) }, tr('Проверить и сохранить'));
  const clear = el('button', { id: `${id}-clear`, class: 'btn small ghost', hidden: true, onclick: () => send(svc, null) },
    tr('Удалить ключ'));
  const get = el('button', { id: `${id}-get`, class: 'link', type: 'button', onclick: () => openSite(svc) }, tr('Где взять ключ'));
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') saveKey(svc);
  });
  return el('div', { class: 'key-row', 'data-service': svc.id },
    el('div', { class: 'key-head' }, el('span', { class: 'key-name' }, svc.name), ' ', el('span', { class: 'muted' }, tr(svc.about))),
    el('div', { class: 'form-row' }, input, show, save, clear),
    el('div', { class: 'key-state' }, el('span', { id: `${id}-state`, class: 'muted' }), ' ',
      el('span', { class: 'muted' }, tr(svc.help)), ' ', get),
    el('div', { id: `${id}-note`, class: 'note', hidden: true }));
}

async function openSite(svc) {
  const r = await post('/api/open', { key_site: svc.id });
  if (r.status !== 200) note(svc, tr(r.error), 'bad');
  else if (r.data && r.data.ok === false) note(svc, tr(r.data.error), 'bad');
}

// The rows are made once, from the first status that lists the services.
function build(s) {
  if (SERVICES.length || !Array.isArray(s.key_services)) return;
  SERVICES = s.key_services;
  $('set-keys').append(...SERVICES.map(row));
}

export const panel = {
  id: 'keys',
  tab: 'settings',
  mount() {
    store.subscribe(['status'], (st) => {
      if (!st.ready || !st.status) return;
      build(st.status);
      render(st.status);
    });
  },
};
