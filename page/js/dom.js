// DOM helpers. Every text reaches the page as a text node or an attribute
// value: nothing here parses markup.
import { tr } from './lang.js';

// el('div', {class: 'x', title: '…', onclick: f}, child, 'text', …)
export function el(tag, props, ...children) {
  const node = document.createElement(tag);
  setProps(node, props);
  appendAll(node, children);
  return node;
}

const SVG_NS = 'http://www.w3.org/2000/svg';
export function svg(tag, attrs, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  if (attrs) for (const [k, v] of Object.entries(attrs)) if (v !== null && v !== undefined) node.setAttribute(k, v);
  appendAll(node, children);
  return node;
}

function setProps(node, props) {
  if (!props) return;
  for (const [k, v] of Object.entries(props)) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else if (k === 'style') node.style.cssText = v;
    else if (k === 'value') node.value = v;
    else if (k === 'checked' || k === 'disabled' || k === 'selected') node[k] = !!v;
    else node.setAttribute(k, v === true ? '' : v);
  }
}

function appendAll(node, children) {
  for (const c of children.flat(Infinity)) {
    if (c === null || c === undefined || c === false) continue;
    node.appendChild(c instanceof Node ? c : document.createTextNode(String(c)));
  }
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
}

export function $(id) {
  return document.getElementById(id);
}

// Sets a node's text only when it changed, so polls leave the page alone
// between changes.
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// A colour from the program's data, used in a style only when it is one.
export function safeColor(c) {
  return typeof c === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(c) ? c : '#8a93a6';
}

export function option(value, label, selected) {
  return el('option', { value, selected }, label);
}

export function fillSelect(select, pairs, value) {
  clear(select);
  for (const [v, label] of pairs) select.appendChild(option(v, tr(label), v === value));
}

// A skin picture from the dataset's remote address, in a box of its own
// size: a picture that cannot load leaves a neutral placeholder, never a gap.
export function thumb(url, cls) {
  const box = el('span', { class: 'thumb ' + (cls || ''), 'data-role': 'thumb' });
  if (typeof url !== 'string' || !/^https?:\/\//.test(url)) {
    box.classList.add('none');
    return box;
  }
  const img = el('img', { src: url, alt: '', loading: 'lazy', referrerpolicy: 'no-referrer' });
  img.addEventListener('error', () => {
    img.remove();
    box.classList.add('none');
  });
  box.appendChild(img);
  return box;
}

// Shows a message in a box (hidden when there is none).
export function showBox(node, text) {
  node.hidden = !text;
  node.textContent = text ? tr(text) : '';
}
