// The page's one shared state. Panels read it with get(), change it with
// set() and subscribe to the keys they show; no panel calls another panel.
//
// Keys in use (each set by one place, read by any panel):
//   status      the last answer of /api/status (set by the status poll)
//   ready       true once the program is ready
//   money       {currency, rate, mode}: how amounts are shown
//   tab         the tab on screen
//   favourites  {list, byKey}: the favourites, and contract key -> id
//   journal     {list, error}: the journal's entries as the program shows
//               them (set by loadJournal in journal.js)
//   shown       {result, origin, meta}: the contract the evaluation shows
//   load        {contract, result, origin, meta, seq}: a contract for the
//               editor to take (set by openContract in contract.js)
//   editorDirty true when the editor's contract differs from the one shown
//   recompute   {seq, refreshFavourite}: a request to evaluate the editor's
//               contract again (set by recompute in contract.js)
//   favouritesError  the message when the favourites could not be read
//   offline     true while the program does not answer
//   buyRequest  a number that grows when a scan row asks for the buy list of
//               the contract it opened (set by the scans panel; the buy
//               list panel acts on it)
//   scanKey     the scenario key ("steam>steam") the scan tab shows (set by
//               the scans panel; the verification panel acts on it)
//
// A subscriber runs after every set() that changed one of its keys, once
// per set(), with the whole state; set() compares values by identity, so a
// changed object must be a new object.

const state = Object.create(null);
const subscribers = [];

export function get(key) {
  return state[key];
}

export function set(patch) {
  const changed = new Set();
  for (const [k, v] of Object.entries(patch)) {
    if (state[k] === v) continue;
    state[k] = v;
    changed.add(k);
  }
  if (!changed.size) return;
  for (const s of subscribers.slice()) {
    if (s.keys.some((k) => changed.has(k))) s.fn(state, changed);
  }
}

// Calls fn(state, changedKeys) after every change of one of `keys`; returns
// a function that ends the subscription.
export function subscribe(keys, fn) {
  const entry = { keys, fn };
  subscribers.push(entry);
  return () => {
    const i = subscribers.indexOf(entry);
    if (i >= 0) subscribers.splice(i, 1);
  };
}
