// Notices in the settings: the two channel switches, the trader's own
// Telegram bot (connect with its token, which waits for the trader's first
// message to the bot, and disconnect), the relay bot's QR code with its
// link and whether it is linked, and a test notice.
import * as store from '../store.js';
import { $, setText, showBox } from '../dom.js';
import { tr, tf } from '../lang.js';
import { get, post } from '../api.js';
import { saveSettings } from '../prefs.js';
import { refreshStatus } from '../status.js';

function fill(s) {
  const n = s.notify || {};
  $('set-notify-desktop').checked = n.windows !== false;
  $('set-notify-telegram').checked = n.telegram !== false;
  const own = !!n.tg_own;
  setText($('tg-own-state'), own ? tf('Подключён бот @{0}, чат: {1}', n.tg_bot || '—', n.tg_name || '—') : tr('Свой бот не подключён'));
  $('tg-disconnect').hidden = !own;
}

async function connect() {
  const token = $('tg-token').value.trim();
  const note = $('tg-connect-note');
  showBox(note, 'Подключаю…');
  const r = await post('/api/telegram/connect', token ? { token } : {}, 60000);
  if (r.status !== 200) {
    await refreshStatus();
    return showBox(note, r.error);
  }
  $('tg-token').value = '';
  await refreshStatus();
  if (r.data.need_start) return showBox(note, tf('Напиши боту @{0} любое сообщение в Telegram и нажми «Подключить» ещё раз', r.data.bot || ''));
  showBox(note, tf('Бот @{0} подключён, уведомления придут в чат: {1}', r.data.bot || '', r.data.name || ''));
}

async function disconnect() {
  const refused = await saveSettings({ tg_disconnect: true });
  showBox($('tg-connect-note'), refused ? refused.error : 'Свой бот отключён');
}

async function relay() {
  const r = await get('/api/tg_link', 30000);
  const state = $('tg-relay-state');
  if (r.status !== 200 || !r.data) return setText(state, tr(r.error || 'Ссылка на бота уведомлений не загрузилась'));
  const d = r.data;
  const img = $('tg-qr');
  // The picture is the program's own SVG, shown as an image (never markup
  // of the page).
  img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(d.svg || '');
  img.hidden = !d.svg;
  setText($('tg-link'), d.url || '');
  let text;
  if (!d.ready) text = tr('Бот уведомлений Orvane в этой сборке недоступен');
  else if (d.error) text = tf('Не удалось узнать, подключён ли бот: {0}', tr(d.error));
  else text = d.linked ? tr('Бот уведомлений подключён') : tr('Бот уведомлений ещё не подключён');
  setText(state, text);
  state.className = d.linked ? 'pos' : d.error ? 'warn' : 'muted';
  $('tg-relay-state').dataset.linked = String(!!d.linked);
  if (d.linked !== null && d.linked !== undefined) refreshStatus();
}

async function test() {
  const note = $('notify-test-note');
  showBox(note, 'Отправляю…');
  const r = await post('/api/notify/test', {}, 90000);
  if (r.status !== 200) return showBox(note, r.error);
  if (r.data.ok) return showBox(note, 'Проверочное уведомление отправлено');
  showBox(note, tf('Не всё дошло: {0}', (r.data.errors || []).map((e) => tr(e)).join('; ')));
}

let relayShown = false;

export const panel = {
  id: 'notify',
  tab: 'settings',
  mount() {
    for (const [id, key] of [['set-notify-desktop', 'notify_windows'], ['set-notify-telegram', 'notify_telegram']]) {
      $(id).addEventListener('change', async () => {
        const refused = await saveSettings({ [key]: $(id).checked });
        showBox($('notify-test-note'), refused ? refused.error : null);
      });
    }
    $('tg-connect').addEventListener('click', connect);
    $('tg-disconnect').addEventListener('click', disconnect);
    $('tg-relay-check').addEventListener('click', relay);
    $('notify-test').addEventListener('click', test);
    store.subscribe(['status'], (s) => {
      if (s.ready) fill(s.status || {});
    });
  },
  onShow() {
    if (!relayShown) {
      relayShown = true;
      relay();
    }
  },
};
