// Talking to the program: JSON requests, and the page's own errors sent to
// the error log.
import { ru } from './lang.js';

// Resolves to {status, data, error, field}; never throws. `status` is 0 when
// the program could not be reached; `error` is the reply's message or a
// short description of what went wrong, in Russian (translated where it is
// shown); `field` names the request field a refusal is about, when the
// program's message names one.
export async function api(path, body, timeoutMs) {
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
    // The program names a refused field in its message: "Поле «budget» …".
    let field = null;
    if (!res.ok && data) {
      if (typeof data.field === 'string') field = data.field;
      else if (typeof data.error === 'string') field = (/«([a-z_]+)»/.exec(data.error) || [])[1] || null;
    }
    return { status: res.status, data, error, field };
  } catch (e) {
    return { status: 0, data: null, error: 'Нет связи с программой', field: null };
  } finally {
    clearTimeout(timer);
  }
}

export const post = (path, body, timeoutMs) => api(path, body || {}, timeoutMs);
export const get = (path, timeoutMs) => api(path, undefined, timeoutMs);

// Errors of the page itself go to the program's error log, each distinct
// message once, at most a few per session.
const sent = new Set();
export async function logError(msg) {
  msg = String(msg).slice(0, 2000);
  if (sent.has(msg) || sent.size >= 20) return;
  sent.add(msg);
  await post('/api/log', { msg });
}

window.addEventListener('error', (ev) => {
  const where = ev.filename ? ` (${ev.filename.split('/').pop()}:${ev.lineno}:${ev.colno})` : '';
  const stack = ev.error && ev.error.stack ? '\n' + ev.error.stack : '';
  logError(`${ev.message}${where}${stack}`);
});
window.addEventListener('unhandledrejection', (ev) => {
  const r = ev.reason;
  logError('Unhandled rejection: ' + (r && r.stack ? r.stack : String(r)));
});
