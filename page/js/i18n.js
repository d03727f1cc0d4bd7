// The page's translator. The page is written in Russian; when the server has
// put a language and the translation table into the page (window.__LANG,
// window.__I18N), every text goes through tr() or tf() before it is shown.
//
// The rules follow the program's own translator: exact keys (and "X" for a
// key "· X"), multi-line texts line by line, keys with numbered slots {0},
// {1} as patterns (longest literal text first; a result free of Cyrillic
// wins, a partial one is the fallback), leading symbols kept, then the parts
// between " · ", " → ", " — " and "; " one by one.
export function makeTranslator(lang, table) {
  const COLUMN = lang === 'zh' ? 1 : 0;
  const ACTIVE = (lang === 'en' || lang === 'zh') && table && typeof table === 'object';
  const CYRILLIC = /[\u0410-\u044f\u0401\u0451]/;
  const SLOT = /\{\d+\}/g;
  const SYMBOLS = new Set(['•', '●', '·', '—', '✓', '✗', '⏳', '🎲', '🎯', '📈', '📉', '💰', '✅', '★', '☆', '🔎', '…', '↗']);
  const SEPARATORS = [' · ', ' → ', ' — ', '; '];

  const exact = new Map();
  const patterns = [];
  const cache = new Map();

  function usable(v) {
    return Array.isArray(v) && v.length >= 2 && typeof v[0] === 'string' && typeof v[1] === 'string';
  }
  function escapeRegExp(s) {
    return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  }

  if (ACTIVE) {
    const keys = Object.keys(table);
    for (const k of keys) if (usable(table[k])) exact.set(k, table[k]);
    for (const k of keys) {
      if (!k.startsWith('· ') || !usable(table[k])) continue;
      const rest = k.slice(2);
      if (exact.has(rest)) continue;
      const strip = (t) => t.replace(/^·\s*/, '');
      const v = [strip(table[k][0]), strip(table[k][1])];
      exact.set(rest, v);
    }
    let order = 0;
    for (const [k, v] of exact) {
      const names = k.match(SLOT);
      if (!names) continue;
      const pieces = k.split(SLOT);
      const literal = pieces.reduce((n, p) => n + [...p].length, 0);
      if (literal === 0) continue;  // a key of slots alone would match everything
      const source = '^' + pieces.map(escapeRegExp).join('([\\s\\S]*?)') + '$';
      patterns.push({ literal, re: new RegExp(source, 'u'), names, value: v, order: order++ });
    }
    patterns.sort((a, b) => b.literal - a.literal || a.order - b.order);
  }

  function hasCyrillic(s) {
    return CYRILLIC.test(s);
  }

  function lookup(core) {
    const hit = exact.get(core);
    if (hit && hit[COLUMN]) return hit[COLUMN];
    if (core.includes('\n')) return core.split('\n').map(tr).join('\n');
    let fallback = null;
    for (const p of patterns) {
      const m = p.re.exec(core);
      if (!m) continue;
      let out = p.value[COLUMN];
      if (!out) continue;
      p.names.forEach((name, i) => {
        const captured = m[i + 1] ? tr(m[i + 1]) : '';
        out = out.replace(name, () => captured);
      });
      if (!hasCyrillic(out)) return out;
      if (fallback === null) fallback = out;
    }
    const chars = [...core];
    let n = 0;
    while (n < chars.length && SYMBOLS.has(chars[n])) n++;
    if (n > 0) {
      let ws = n;
      while (ws < chars.length && /\s/.test(chars[ws])) ws++;
      if (ws < chars.length) {
        const rest = lookup(chars.slice(ws).join(''));
        if (rest !== null) return chars.slice(0, ws).join('') + rest;
      }
    }
    for (const sep of SEPARATORS) {
      if (!core.includes(sep)) continue;
      const parts = core.split(sep);
      let changed = false;
      const done = parts.map((part) => {
        if (!part || !hasCyrillic(part)) return part;
        const t = lookup(part.trim());
        if (!t) return part;
        if (t !== part) changed = true;
        return t;
      });
      if (changed) return done.join(sep);
    }
    return fallback;
  }

  // The text in the page's language, or unchanged.
  function tr(text) {
    if (!ACTIVE || text === null || text === undefined) return text;
    text = String(text);
    if (text === '' || !hasCyrillic(text)) return text;
    const cached = cache.get(text);
    if (cached !== undefined) return cached;
    const m = /^(\s*)([\s\S]*?)(\s*)$/.exec(text);
    let core = m[2];
    if (!core.includes('\n')) core = core.replace(/\s+/g, ' ');
    const found = lookup(core);
    const result = found === null ? text : m[1] + found + m[3];
    if (cache.size > 20000) cache.clear();
    cache.set(text, result);
    return result;
  }

  // A text with numbered slots: the key is looked up once and the values,
  // each translated by itself, go into its slots.
  function tf(key, ...values) {
    const fill = (template, vals) =>
      template.replace(/\{(\d+)\}/g, (all, i) => (i < vals.length ? String(vals[i]) : all));
    if (!ACTIVE) return fill(key, values);
    const hit = exact.get(key);
    if (hit && hit[COLUMN]) return fill(hit[COLUMN], values.map((v) => tr(String(v))));
    return tr(fill(key, values));
  }

  return { lang: ACTIVE ? lang : 'ru', tr, tf, hasCyrillic };
}
