// Numeric fields the trader types into: read, checked and, when refused,
// marked with the reason beside the field. Nothing typed is ever changed
// silently: a value outside its rule is refused, not clamped.
import { el } from './dom.js';
import { tr, tf } from './lang.js';
import { parseNumber } from './format.js';
import { num, money } from './money.js';

// rules: {min, max, whole, blank} where blank is 'refuse' (default), 'allow'
// (an empty field reads as null) or a value that an empty field stands for;
// minExclusive refuses the minimum itself, maxExclusive the maximum. Returns {ok, value, message}.
export function check(text, rules = {}) {
  const t = String(text === null || text === undefined ? '' : text).trim();
  if (t === '') {
    if (rules.blank === 'allow') return { ok: true, value: null };
    if (rules.blank !== undefined && rules.blank !== 'refuse') return { ok: true, value: rules.blank };
    return { ok: false, message: tr('Введи число') };
  }
  const n = parseNumber(t);
  if (!isFinite(n)) return { ok: false, message: tf('«{0}» — не число', t) };
  if (rules.whole && !Number.isInteger(n)) return { ok: false, message: tr('Нужно целое число') };
  const d = rules.whole ? 0 : rules.decimals === undefined ? 2 : rules.decimals;
  const lo = rules.min, hi = rules.max;
  const below = lo !== undefined && (rules.minExclusive ? n <= lo : n < lo);
  const above = hi !== undefined && (rules.maxExclusive ? n >= hi : n > hi);
  if (below || above) {
    if (rules.minExclusive && rules.maxExclusive) return { ok: false, message: tf('Нужно число больше {0} и меньше {1}', num(lo, d), num(hi, d)) };
    if (lo !== undefined && hi !== undefined) return { ok: false, message: tf('Нужно число от {0} до {1}', num(lo, d), num(hi, d)) };
    if (lo !== undefined) return { ok: false, message: rules.minExclusive ? tf('Нужно число больше {0}', num(lo, d)) : tf('Нужно число не меньше {0}', num(lo, d)) };
    return { ok: false, message: tf('Нужно число не больше {0}', num(hi, d)) };
  }
  return { ok: true, value: n };
}

function messageNode(input) {
  const holder = input.closest('label') || input.parentNode;
  let msg = holder.querySelector(':scope > .field-msg');
  if (!msg) {
    msg = el('span', { class: 'field-msg', role: 'alert' });
    holder.appendChild(msg);
  }
  return msg;
}

// Marks a field as refused with a (translated) message, or clears the mark.
export function mark(input, message) {
  input.classList.toggle('bad', !!message);
  if (message) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
  const holder = input.closest('label') || input.parentNode;
  const old = holder.querySelector(':scope > .field-msg');
  if (!message) {
    if (old) old.remove();
    return;
  }
  messageNode(input).textContent = message;
}

// Reads and checks one field, marking it; the value, or undefined when refused.
export function read(input, rules) {
  const r = check(input.value, rules);
  mark(input, r.ok ? null : r.message);
  return r.ok ? r.value : undefined;
}

// Reads a form: {name: [input, rules]} -> {values, ok}. Every field is
// checked (and marked), so the trader sees all refusals at once.
export function readAll(spec) {
  const values = {};
  let ok = true;
  for (const [name, [input, rules]] of Object.entries(spec)) {
    const v = read(input, rules);
    if (v === undefined) ok = false;
    else values[name] = v;
  }
  return { ok, values };
}

// The program's refusal of a number ("Поле «budget» должно быть числом от
// 0 до 10000000") worded as the page words its own: the bounds in the
// page's number format, amounts (the fields named in `money`, kept in US
// dollars) in the display currency. Other refusals are translated as they
// stand.
export function refusalText(error, { moneyFields = [] } = {}) {
  const m = /^Поле «([a-z_]+)» должно быть (целым )?числом от (-?[\d.e+]+) до (-?[\d.e+]+)$/.exec(String(error || ''));
  if (!m) return tr(error);
  const whole = !!m[2];
  const isMoney = moneyFields.includes(m[1]);
  const text = (x) => (isMoney ? money(Number(x)) : num(Number(x), whole ? 0 : String(x).includes('.') ? String(x).split('.')[1].length : 0));
  return whole ? tf('Нужно целое число от {0} до {1}', text(m[3]), text(m[4])) : tf('Нужно число от {0} до {1}', text(m[3]), text(m[4]));
}

// A refusal of the program (status 400): at the field it names when the
// page has that field (a list of inputs marks each), else in the form's box
// (then named by `labels`, the field's name as the page shows it, when the
// page has one). True when shown at a field.
export function showRefusal(reply, inputsByField, box, { moneyFields = [], labels = {} } = {}) {
  const at = reply.field && inputsByField[reply.field];
  const inputs = (Array.isArray(at) ? at : at ? [at] : []).filter(Boolean);
  const text = refusalText(reply.error, { moneyFields });
  if (inputs.length) {
    for (const input of inputs) mark(input, text);
    inputs[0].focus();
    return true;
  }
  box.hidden = false;
  const label = reply.field && labels[reply.field];
  box.textContent = label && text !== tr(reply.error) ? tf('«{0}»: {1}', tr(label), text) : text;
  return false;
}

// Clears a field's mark as soon as the trader changes it.
export function clearOnInput(...inputs) {
  for (const i of inputs) i.addEventListener('input', () => mark(i, null));
}
