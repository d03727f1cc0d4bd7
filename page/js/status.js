// The status poll: the loading state, the header's figures, the scan's
// progress and the digest of held scans all come from /api/status. It runs
// once a second, ten times a second while the program starts, and every
// 50 ms while a scan runs (the route answers in a few milliseconds), so the
// progress moves and a finished scan shows within a poll of its end.
import * as store from './store.js';
import { get } from './api.js';
import { lang } from './lang.js';

let offlineSince = 0;
let fastUntil = 0;

// Polls fast for a while (after the page started a scan).
export function pollFast(ms = 3000) {
  fastUntil = Math.max(fastUntil, Date.now() + ms);
  clearTimeout(timer);
  timer = setTimeout(tick, 0);
}

// Reads the status now (after a change the page made).
export async function refreshStatus() {
  const r = await get('/api/status', 8000);
  if (r.status === 200 && r.data) apply(r.data);
  return r;
}

function moneyOf(s) {
  const fx = s.fx || {};
  return {
    currency: fx.currency || (lang === 'ru' ? 'RUB' : 'USD'),
    rate: typeof fx.rate === 'number' && fx.rate > 0 ? fx.rate : 0,
    mode: s.fx_mode || 'auto',
  };
}

function apply(s) {
  const patch = { status: s, offline: false };
  const ready = !!(s.loading && s.loading.ready);
  if (ready && !store.get('ready')) patch.ready = true;
  if (ready) {
    const m = moneyOf(s);
    const old = store.get('money');
    if (!old || old.currency !== m.currency || old.rate !== m.rate || old.mode !== m.mode) patch.money = m;
  }
  store.set(patch);
}

let timer = null;
async function tick() {
  clearTimeout(timer);
  const r = await get('/api/status', 8000);
  if (r.status === 200 && r.data) {
    offlineSince = 0;
    apply(r.data);
  } else if (!offlineSince) {
    offlineSince = Date.now();
  } else if (Date.now() - offlineSince > 3000) {
    store.set({ offline: true });
  }
  const s = store.get('status') || {};
  const running = !!(s.scan && s.scan.running);
  const fast = !store.get('ready') || running || Date.now() < fastUntil;
  timer = setTimeout(tick, running ? 50 : fast ? 100 : 1000);
}

export function startStatus() {
  tick();
}
