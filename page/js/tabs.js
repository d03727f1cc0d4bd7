// The tabs: one button per tab in the navigation, one <section id="tab-…">
// per tab in the page. The tab on screen is the store's `tab`.
import * as store from './store.js';
import { $, el } from './dom.js';
import { tr } from './lang.js';

export function tabButton(name) {
  return document.querySelector(`nav#tabs button[data-tab="${name}"]`);
}

export function showTab(name) {
  store.set({ tab: name });
}

// Builds the navigation for the tabs [{id, label}] and shows the store's tab.
export function mountTabs(tabs) {
  const nav = $('tabs');
  const mini = $('scan-mini');
  for (const t of tabs) {
    nav.insertBefore(el('button', { 'data-tab': t.id, onclick: () => showTab(t.id) }, tr(t.label), ' ', el('span', { class: 'count' })), mini);
  }
  store.subscribe(['tab'], (s) => {
    for (const b of nav.querySelectorAll('button[data-tab]')) b.classList.toggle('on', b.dataset.tab === s.tab);
    for (const t of tabs) {
      const section = $('tab-' + t.id);
      if (section) section.hidden = t.id !== s.tab;
    }
    try {
      sessionStorage.setItem('orvane.tab', s.tab);
    } catch (e) {
      /* nothing to keep */
    }
  });
}

export function savedTab(tabs) {
  let tab = null;
  try {
    tab = sessionStorage.getItem('orvane.tab');
  } catch (e) {
    tab = null;
  }
  return tabs.some((t) => t.id === tab) ? tab : tabs[0].id;
}

// Opens the help at one term (the id of its <dt>, e.g. "help-window").
export function showHelp(term) {
  showTab('help');
  const node = $(term);
  if (node) node.scrollIntoView({ block: 'start' });
}

// A small "?" that opens the help at a term.
export function helpButton(term) {
  return el('button', { class: 'help-link', type: 'button', title: tr('Справка'), 'data-help': term, onclick: (e) => {
    e.stopPropagation();
    showHelp(term);
  } }, '?');
}
