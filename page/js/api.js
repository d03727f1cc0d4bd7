// Talking to the program: JSON requests, and the page's own errors sent to
// the error log.
'use strict';

// Resolves to {status, data, error}; never throws. `status` is 0 when the
// program could not be reached; `error` is the reply's message or a short
// description of what went wrong, in Russian (translated where it is shown).
async function api(path, body, timeoutMs) {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), timeoutMs || 30000);
  const init = { signal: ctl.signal, headers: {} };
  if (body !== undefined) {
    init.method = 'POST';
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  try {
    const res = await fetch(path, init);
    let data = null;
    try {
      data = await res.json();
    } catch (e) {
      data = null;
    }
    let error = null;
    if (!res.ok) error = (data && data.error) || ru('Программа ответила ошибкой {0}', res.status);
    return { status: res.status, data, error };
  } catch (e) {
    return { status: 0, data: null, error: ru('Нет связи с программой') };
  } finally {
    clearTimeout(timer);
  }
}

const post = (path, body, timeoutMs) => api(path, body || {}, timeoutMs);
const get = (path, timeoutMs) => api(path, undefined, timeoutMs);

// Errors of the page itself go to the program's error log, each distinct
// message once, at most a few per session. A program without the log route
// (404) is not asked again.
const PageLog = {
  sent: new Set(),
  off: false,
  async send(msg) {
    msg = String(msg).slice(0, 2000);
    if (this.off || this.sent.has(msg) || this.sent.size >= 20) return;
    this.sent.add(msg);
    const r = await post('/api/log', { msg });
    if (r.status === 404) this.off = true;
  },
};

window.addEventListener('error', (ev) => {
  const where = ev.filename ? ` (${ev.filename.split('/').pop()}:${ev.lineno}:${ev.colno})` : '';
  const stack = ev.error && ev.error.stack ? '\n' + ev.error.stack : '';
  PageLog.send(`${ev.message}${where}${stack}`);
});
window.addEventListener('unhandledrejection', (ev) => {
  const r = ev.reason;
  PageLog.send('Unhandled rejection: ' + (r && r.stack ? r.stack : String(r)));
});
