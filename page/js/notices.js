// Lines under the header: warnings, failures and notes. Texts are Russian
// and shown translated; each distinct text stands once.
import { el, $ } from './dom.js';
import { tr } from './lang.js';

export function notice(text, kind, key) {
  if (!text) return;
  const box = $('notices');
  const id = key || kind + ':' + text;
  for (const n of box.children) if (n.dataset.key === id) return;
  const node = el('div', { class: 'notice ' + (kind || ''), 'data-key': id },
    el('span', { class: 'grow' }, tr(text)),
    el('button', { class: 'icon-btn', title: tr('Скрыть'), onclick: () => node.remove() }, '×'));
  box.appendChild(node);
  if (kind === 'info') setTimeout(() => node.remove(), 12000);
}

export function dropNotice(key) {
  const n = $('notices').querySelector(`[data-key="${CSS.escape(key)}"]`);
  if (n) n.remove();
}
