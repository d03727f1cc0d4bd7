// The update banner: a newer version with its notes and size, the install
// button with the download's progress and stages, and why this copy cannot
// install; and the "Обновления" block of the settings with the version and
// a check on demand.
//
// Self-contained: it builds its own elements (the banner above the notices,
// the block at the end of the settings tab) and talks to GET and POST
// /api/update itself. It uses only the page's translator (tr, tf), the
// DOM helpers (el, $, setText) and the requests (get, post).
import { el, $, setText } from '../dom.js';
import { tr, tf } from '../lang.js';
import { get, post } from '../api.js';
import { num } from '../money.js';

const UpdatePanel = {
  id: 'update',
  state: null, // the updater's last result record
  polling: false,
  dismissed: '', // the version whose banner was put aside for this session
  nodes: null,

  mount() {
    try {
      this.dismissed = sessionStorage.getItem('orvane.update.later') || '';
    } catch (e) {
      this.dismissed = '';
    }
    this.build();
    this.check(false);
    // The program remembers a check for 6 hours; asking again later in a
    // long session finds a version published meanwhile.
    setInterval(() => this.check(false), 6 * 3600 * 1000 + 60000);
  },

  build() {
    const n = {};
    n.title = el('span', { class: 'update-title' });
    n.meta = el('span', { class: 'muted' });
    n.install = el('button', { class: 'btn small primary', id: 'update-install', onclick: () => this.install() }, tr('Установить'));
    n.later = el('button', { class: 'btn small ghost', id: 'update-later', onclick: () => this.later() }, tr('Позже'));
    n.notes = el('div', { class: 'update-notes', id: 'update-notes' });
    n.why = el('div', { class: 'note', id: 'update-why', hidden: true });
    n.bar = el('div', { class: 'bar' });
    n.barText = el('span', { id: 'update-progress-text' });
    n.progress = el('div', { class: 'progress', id: 'update-progress', hidden: true }, n.bar, n.barText);
    n.stage = el('div', { class: 'update-stage', id: 'update-stage', hidden: true });
    n.error = el('div', { class: 'note bad', id: 'update-error', hidden: true });
    n.banner = el('div', { class: 'update-banner', id: 'update-banner', hidden: true },
      el('div', { class: 'update-head' }, n.title, n.meta, el('span', { class: 'grow' }), n.install, n.later),
      n.notes, n.why, n.progress, n.stage, n.error);
    const notices = $('notices');
    notices.parentNode.insertBefore(n.banner, notices);

    n.version = el('span', { id: 'update-version' });
    n.checkBtn = el('button', { class: 'btn small', id: 'update-check', onclick: () => this.check(true) }, tr('Проверить обновления'));
    n.checkText = el('span', { class: 'muted', id: 'update-check-text' });
    const settings = $('tab-settings');
    if (settings) {
      settings.appendChild(el('div', { class: 'panel', id: 'update-settings' },
        el('h3', null, tr('Обновления')),
        el('div', { class: 'form-row' }, n.version, n.checkBtn, n.checkText)));
    }
    this.nodes = n;
  },

  // GET /api/update with a check (forced from the settings button).
  async check(force) {
    const n = this.nodes;
    if (force) {
      n.checkBtn.disabled = true;
      setText(n.checkText, tr('Проверяю…'));
    }
    const r = await get('/api/update?' + (force ? 'force=1' : 'check=1'), 40000);
    n.checkBtn.disabled = false;
    if (r.status !== 200 || !r.data) {
      if (force) setText(n.checkText, tr(r.error || 'Нет связи с программой'));
      return;
    }
    if (force && this.dismissed === r.data.latest) this.later(''); // asked for: show it again
    this.show(r.data);
  },

  async install() {
    const n = this.nodes;
    n.install.disabled = true;
    n.error.hidden = true;
    const r = await post('/api/update', {}, 20000);
    if (r.status !== 200 || !r.data) {
      n.install.disabled = false;
      n.error.hidden = false;
      setText(n.error, tr(r.error || 'Нет связи с программой'));
      return;
    }
    this.show(r.data);
  },

  later(version) {
    this.dismissed = version === undefined ? (this.state && this.state.latest) || '' : version;
    try {
      sessionStorage.setItem('orvane.update.later', this.dismissed);
    } catch (e) {
      /* kept for this page only */
    }
    if (this.state) this.show(this.state);
  },

  // Follows a running download until it ends (or the program exits to be
  // replaced by the installer).
  async poll() {
    if (this.polling) return;
    this.polling = true;
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 400));
      const r = await get('/api/update', 8000);
      if (r.status !== 200 || !r.data) {
        // The installer has started and the program has ended: the stage
        // already says it will open again.
        if (this.state && this.state.dl && this.state.dl.stage) continue;
        break;
      }
      this.show(r.data);
      if (!r.data.dl || !r.data.dl.running) break;
    }
    this.polling = false;
  },

  show(u) {
    this.state = u;
    const n = this.nodes;
    const dl = u.dl || {};
    setText(n.version, tf('Версия программы: {0}', u.current || '—'));
    if (u.error) setText(n.checkText, tr(u.error));
    else if (u.available) setText(n.checkText, tf('Вышла новая версия {0}', u.latest));
    else if (u.latest !== null && u.latest !== undefined) setText(n.checkText, tr('Установлена последняя версия'));

    const busy = !!dl.running;
    n.banner.hidden = !u.available || (this.dismissed === u.latest && !busy && !dl.error);
    if (n.banner.hidden) return;
    setText(n.title, tf('Вышла новая версия {0}', u.latest));
    const meta = [tf('У тебя версия {0}', u.current)];
    if (u.size > 0) meta.push(tf('Размер: {0}', sizeText(u.size)));
    setText(n.meta, meta.join(' · '));
    setText(n.notes, u.notes ? tr(u.notes) : '');
    n.notes.hidden = !u.notes;

    n.install.disabled = busy || !u.can_install;
    setText(n.install, dl.error ? tr('Попробовать снова') : tr('Установить'));
    n.install.title = u.can_install ? tr('Программа скачает установщик, проверит его и откроется снова уже новой версии') : tr(u.why_not || '');
    n.later.hidden = busy;
    n.why.hidden = !!u.can_install;
    setText(n.why, u.can_install ? '' : tr(u.why_not || ''));

    n.progress.hidden = !busy;
    if (busy) {
      const total = Number(dl.total) || 0;
      const done = Number(dl.done) || 0;
      const part = total > 0 ? Math.max(0, Math.min(1, done / total)) : 0;
      n.bar.style.width = (part * 100).toFixed(1) + '%';
      setText(n.barText, total > 0 ? tf('Скачано {0} из {1}', sizeText(done), sizeText(total)) : tf('Скачано {0}', sizeText(done)));
    }
    n.stage.hidden = !dl.stage;
    setText(n.stage, dl.stage ? tr(dl.stage) : '');
    n.error.hidden = !dl.error;
    if (dl.error) setText(n.error, tr(dl.error));
    if (busy) this.poll();
  },
};

// A size in bytes as the page shows it: "300 Б", "586 КБ", "12,4 МБ".
function sizeText(bytes) {
  const mb = bytes / (1024 * 1024);
  if (mb >= 1) return tf('{0} МБ', num(mb, 1));
  if (bytes >= 1024) return tf('{0} КБ', Math.round(bytes / 1024));
  return tf('{0} Б', Math.max(0, Math.round(bytes)));
}

export const panel = {
  id: 'update',
  tab: null,
  mount() {
    UpdatePanel.mount();
  },
};
