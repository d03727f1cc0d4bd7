// Buy and sell links of a market name on Steam, Market.CSGO and CSFloat.
// The program builds the address (its sites are build settings) and opens
// it in the browser; the page only names the site and the item.
import { el } from './dom.js';
import { tr, tf } from './lang.js';
import { post } from './api.js';
import { notice } from './notices.js';

const SITES = [
  ['steam', 'Steam'],
  ['market', 'Market'],
  ['csfloat', 'CSFloat'],
];

export async function openLink(site, marketName) {
  const r = await post('/api/open', { site, market_name: marketName });
  if (r.status !== 200) notice(r.error, 'bad');
  else if (r.data && r.data.ok === false) notice(r.data.error, 'bad');
  return r;
}

// Small buttons "Steam · Market · CSFloat" for one market name; `verb` says
// what the trader would do there ("купить" or "продать").
export function linkButtons(marketName, verb) {
  return el('span', { class: 'links' }, SITES.map(([site, label]) =>
    el('button', {
      class: 'link', 'data-site': site, type: 'button',
      title: tf(verb === 'sell' ? 'Продать на {0}: {1}' : 'Купить на {0}: {1}', label, marketName),
      onclick: (e) => {
        e.stopPropagation();
        openLink(site, marketName);
      },
    }, label)));
}

