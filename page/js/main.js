// Start of the page: its fixed texts in the page's language, the tabs, the
// panels, and the status poll that drives them.
//
// A panel is a module under panels/ that exports `panel` = {id, tab,
// mount(), onShow()}: mount() runs once at start (find the panel's elements,
// subscribe to the store keys it shows), onShow() each time its tab comes on
// screen. Panels talk through the store and the shared actions (contract.js,
// links.js, prefs.js), never to each other. See README, "Adding a panel".
import * as store from './store.js';
import { $ } from './dom.js';
import { lang, tr, hasCyrillic } from './lang.js';
import { startStatus } from './status.js';
import { mountTabs, savedTab } from './tabs.js';
import { panel as header } from './panels/header.js';
import { panel as editor } from './panels/editor.js';
import { panel as evaluation } from './panels/evaluation.js';
import { panel as scans } from './panels/scans.js';
import { panel as verify } from './panels/verify.js';
import { panel as steamcheck } from './panels/steamcheck.js';
import { panel as buylist } from './panels/buylist.js';
import { panel as favourites } from './panels/favorites.js';
import { panel as journal } from './panels/journal.js';
import { panel as notify } from './panels/notify.js';
import { panel as settings } from './panels/settings.js';
import { panel as keys } from './panels/keys.js';
import { panel as auto } from './panels/auto.js';
import { panel as help } from './panels/help.js';
import { panel as update } from './panels/update.js';
import { saveSettings } from './prefs.js';

// The tabs in the order of the navigation.
const TABS = [
  { id: 'contract', label: 'Контракт' },
  { id: 'scan', label: 'Поиск контрактов' },
  { id: 'favorites', label: 'Избранное' },
  { id: 'journal', label: 'Мои контракты' },
  { id: 'settings', label: 'Настройки' },
  { id: 'help', label: 'Справка' },
];

const PANELS = [header, editor, evaluation, steamcheck, buylist, scans, verify, favourites, journal, settings, auto, notify, keys, help, update];

// The fixed texts of the page, in the page's language.
function translateStatic(root) {
  if (lang === 'ru') return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  for (const n of nodes) {
    const parent = n.parentNode && n.parentNode.nodeName;
    if (parent === 'SCRIPT' || parent === 'STYLE') continue;
    if (hasCyrillic(n.nodeValue)) n.nodeValue = tr(n.nodeValue);
  }
  for (const node of root.querySelectorAll('[placeholder],[title],[aria-label]')) {
    for (const a of ['placeholder', 'title', 'aria-label']) {
      const v = node.getAttribute(a);
      if (v && hasCyrillic(v)) node.setAttribute(a, tr(v));
    }
  }
  document.title = tr(document.title);
  document.documentElement.lang = lang;
}

function boot() {
  translateStatic(document.body);
  mountTabs(TABS);
  for (const p of PANELS) p.mount();
  store.subscribe(['tab'], (s) => {
    for (const p of PANELS) if (p.tab === s.tab && p.onShow) p.onShow();
  });
  store.subscribe(['ready'], (s) => {
    $('guide').hidden = !!(s.status && s.status.onboarded);
    store.set({ tab: savedTab(TABS) });
  });
  $('guide-done').addEventListener('click', () => {
    $('guide').hidden = true;
    saveSettings({ onboarded: true });
  });
  startStatus();
}

boot();
