// The contract journal: the contracts the trader made, each with the end of
// the received skin's trade hold. loadJournal is the one place that sets the
// store's `journal`; the actions change entries through the program and
// read the journal again.
import * as store from './store.js';
import { get, post } from './api.js';
import { notice } from './notices.js';
import { ru } from './lang.js';

export async function loadJournal() {
  const r = await get('/api/journal');
  if (r.status !== 200 || !Array.isArray(r.data)) {
    const old = store.get('journal');
    store.set({ journal: { list: old ? old.list : [], error: r.error || ru('Журнал не загрузился') } });
    return;
  }
  store.set({ journal: { list: r.data, error: null } });
}

// A warning of the program (the notice could not be scheduled) stays on
// screen until the trader closes it.
function warn(reply) {
  if (reply.data && reply.data.warning) notice(reply.data.warning, '', 'journal-warning');
}

// Records a contract as the page holds it (an evaluation or a whole scan
// row, with its spec and outcomes). Resolves to the new entry, or null.
export async function addToJournal(contract) {
  const r = await post('/api/journal/add', { contract });
  if (r.status !== 200) {
    notice(r.error, 'bad');
    return null;
  }
  warn(r);
  notice('Контракт записан в «Мои контракты»', 'info', 'journal-added');
  await loadJournal();
  return r.data.entry;
}

// Changes result, unlock_at, sold_price or status of an entry. Resolves to
// the reply ({status, error, ...}).
export async function changeEntry(id, fields) {
  const r = await post('/api/journal/update', Object.assign({ id }, fields));
  if (r.status !== 200) notice(r.error, 'bad');
  else warn(r);
  await loadJournal();
  return r;
}

export async function deleteEntry(id) {
  const r = await post('/api/journal/delete', { id });
  if (r.status !== 200) notice(r.error, 'bad');
  await loadJournal();
}

// The received skin's sales history from Steam (it may wait for Steam's
// pacing), then the journal with the new prices.
export async function refreshSales(id) {
  const r = await post('/api/journal/price', { id }, 180000);
  if (r.status !== 200) notice(r.error, 'bad');
  await loadJournal();
  return r;
}
