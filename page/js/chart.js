// The float chart of one contract: expected value and cost over the average
// normalised float of the inputs, segment by segment, with the contract's
// own position, the safe window and the main input's float under the axis.
import { el, svg } from './dom.js';
import { tr, tf } from './lang.js';
import { money, pct, flt, num, useRub, floatUp, floatDown } from './money.js';
import { THIN } from './format.js';
import * as store from './store.js';

function niceCeil(v) {
  if (!(v > 0)) return 1;
  const p = Math.pow(10, Math.floor(Math.log10(v)));
  for (const m of [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10]) if (m * p >= v * 1.0001) return m * p;
  return 10 * p;
}

function axisMoney(displayValue) {
  const d = displayValue !== 0 && Math.abs(displayValue) < 10 ? 1 : 0;
  return useRub() ? num(displayValue, d) + THIN + '₽' : '$' + num(displayValue, d);
}

// Returns {node, svg}; `node` holds the picture, its legend and the line that
// describes the segment under the pointer.
export function floatChart(result, width) {
  const segs = result.segments || [];
  const W = Math.max(420, Math.round(width || 680)), H = 236, L = 62, R = 14, TOP = 18, B = 44;
  const pw = W - L - R;
  const ph = H - TOP - B;
  const conv = useRub() ? (store.get('money') || {}).rate : 1;
  const x = (n) => L + Math.max(0, Math.min(1, n)) * pw;

  const evs = segs.map((s) => s.ev * conv);
  const costs = segs.filter((s) => s.cost !== null).map((s) => s.cost * conv);
  const own = Math.max((result.cost || 0) * conv, ...evs, 0);
  // Costs in other wears can be many times the contract's own; past about
  // twice the contract's scale they are cut at the top edge.
  const highest = Math.max(...evs, ...costs, 0);
  const yMax = niceCeil(Math.min(highest, Math.max(own * 2.2, 1e-9)) || 1);
  const y = (v) => TOP + ph - (Math.max(0, Math.min(v, yMax)) / yMax) * ph;

  const root = svg('svg', { viewBox: `0 0 ${W} ${H}`, width: W, height: H, role: 'img', 'aria-label': tr('График float') });
  root.appendChild(
    svg('defs', null,
      svg('pattern', { id: 'hatch', width: 6, height: 6, patternUnits: 'userSpaceOnUse', patternTransform: 'rotate(45)' },
        svg('line', { x1: 0, y1: 0, x2: 0, y2: 6, stroke: '#8a93a6', 'stroke-width': 1, 'stroke-opacity': 0.35 }))));

  // Segments: green where profitable, red where not, grey where a wear of
  // the inputs has no price; hatched where the main input cannot reach.
  for (const s of segs) {
    const fill = s.profit === null ? 'rgba(138,147,166,0.10)' : s.profit > 0 ? 'rgba(62,207,142,0.13)' : 'rgba(255,107,107,0.07)';
    root.appendChild(svg('rect', { x: x(s.lo), y: TOP, width: Math.max(0, x(s.hi) - x(s.lo)), height: ph, fill }));
    if (s.outside) root.appendChild(svg('rect', { x: x(s.lo), y: TOP, width: Math.max(0, x(s.hi) - x(s.lo)), height: ph, fill: 'url(#hatch)' }));
    if (x(s.hi) - x(s.lo) > 34 && s.wears && s.wears.length) {
      const label = s.wears.map((w) => w.wear).join('·');
      root.appendChild(svg('text', { x: (x(s.lo) + x(s.hi)) / 2, y: TOP + 11, 'text-anchor': 'middle', 'font-size': 9, fill: '#8a93a6' }, label));
    }
  }

  // Horizontal grid and money labels.
  for (let i = 0; i <= 4; i++) {
    const v = (yMax * i) / 4;
    root.appendChild(svg('line', { x1: L, x2: W - R, y1: y(v), y2: y(v), stroke: '#242b3b', 'stroke-width': 1 }));
    root.appendChild(svg('text', { x: L - 6, y: y(v) + 3, 'text-anchor': 'end', 'font-size': 10, fill: '#8a93a6' }, axisMoney(v)));
  }

  // The safe window, with the main input's float at its ends.
  const lo = result.norm_floor, hi = result.norm_limit;
  const main = mainInputRow(result);
  if (lo !== undefined && hi !== undefined) {
    const color = result.safe ? '#3ecf8e' : '#f5b642';
    root.appendChild(svg('rect', { x: x(lo), y: TOP, width: Math.max(1, x(hi) - x(lo)), height: ph, fill: 'none', stroke: color, 'stroke-width': 1.5, 'stroke-dasharray': '5 3', class: 'safe-window' }));
    if (main) {
      // Outside the window's edges, so that a narrow window keeps both readable.
      const leftRoom = x(lo) - L > 44;
      const rightRoom = W - R - x(hi) > 44;
      root.appendChild(svg('text', { x: leftRoom ? x(lo) - 3 : x(lo) + 3, y: TOP + ph - 5, 'font-size': 10, fill: color, 'text-anchor': leftRoom ? 'end' : 'start', class: 'safe-lo' }, flt(floatUp(main.min_float_safe), 4)));
      root.appendChild(svg('text', { x: rightRoom ? x(hi) + 3 : x(hi) - 3, y: TOP + ph - 17, 'font-size': 10, fill: color, 'text-anchor': rightRoom ? 'start' : 'end', class: 'safe-hi' }, flt(floatDown(main.max_float), 4)));
    }
  }

  // Expected value and cost as steps.
  const step = (pick) => {
    let d = '';
    let open = false;
    for (const s of segs) {
      const v = pick(s);
      if (v === null || v === undefined) {
        open = false;
        continue;
      }
      d += open ? ` V${y(v * conv).toFixed(1)} H${x(s.hi).toFixed(1)}` : ` M${x(s.lo).toFixed(1)} ${y(v * conv).toFixed(1)} H${x(s.hi).toFixed(1)}`;
      open = true;
    }
    return d.trim();
  };
  root.appendChild(svg('path', { d: step((s) => s.cost), fill: 'none', stroke: '#f5b642', 'stroke-width': 1.6, 'stroke-dasharray': '4 3', class: 'cost-line' }));
  root.appendChild(svg('path', { d: step((s) => s.ev), fill: 'none', stroke: '#4c8dff', 'stroke-width': 2.2, class: 'ev-line' }));

  // The contract's own position.
  if (typeof result.avg_norm === 'number') {
    const cx = x(result.avg_norm);
    const cur = segs.find((s) => s.current);
    root.appendChild(svg('line', { x1: cx, x2: cx, y1: TOP, y2: TOP + ph, stroke: '#ffffff', 'stroke-width': 1.2, class: 'current-line' }));
    if (cur) root.appendChild(svg('circle', { cx, cy: y(cur.ev * conv), r: 4, fill: '#ffffff' }));
    const right = cx > W - R - 60;
    root.appendChild(svg('text', { x: right ? cx - 4 : cx + 4, y: TOP - 5, 'font-size': 10, fill: '#ffffff', 'text-anchor': right ? 'end' : 'start' }, tr('сейчас')));
  }

  // Axis: the normalised average above, the main input's float below.
  const f0 = segs.length ? segs[0].f_lo : null;
  const f1 = segs.length ? segs[segs.length - 1].f_hi : null;
  root.appendChild(svg('line', { x1: L, x2: W - R, y1: TOP + ph, y2: TOP + ph, stroke: '#3a4358' }));
  for (let i = 0; i <= 5; i++) {
    const n = i / 5;
    const anchor = i === 0 ? 'start' : i === 5 ? 'end' : 'middle';
    root.appendChild(svg('line', { x1: x(n), x2: x(n), y1: TOP + ph, y2: TOP + ph + 4, stroke: '#3a4358' }));
    root.appendChild(svg('text', { x: x(n), y: TOP + ph + 15, 'font-size': 10, fill: '#8a93a6', 'text-anchor': anchor }, flt(n, 1)));
    if (f0 !== null && f1 !== null) {
      root.appendChild(svg('text', { x: x(n), y: TOP + ph + 29, 'font-size': 10, fill: '#9cc0ff', 'text-anchor': anchor }, flt(f0 + n * (f1 - f0), 3)));
    }
  }

  const detail = el('div', { class: 'chart-detail' });
  const describe = (s) => {
    if (!s) return '';
    const parts = [
      tf('средний нормированный float {0}–{1}', flt(s.lo, 3), flt(s.hi, 3)),
      main ? tf('float {0}: {1}–{2}', main.skin, flt(s.f_lo, 4), flt(s.f_hi, 4)) : null,
      s.in_wears && s.in_wears.length ? tf('входы {0}', s.in_wears.join(', ')) : null,
      tf('ожидание {0}', money(s.ev)),
      s.cost === null ? tr('нет цены входов в этом износе') : tf('стоимость {0}', money(s.cost)),
      s.profit === null ? null : tf('прибыль {0}', money(s.profit, true)),
      s.p_profit === null ? null : tf('шанс {0}', pct(s.p_profit)),
    ];
    return parts.filter(Boolean).join(' · ');
  };
  const current = segs.find((s) => s.current);
  detail.textContent = describe(current);
  for (const s of segs) {
    const hit = svg('rect', { x: x(s.lo), y: TOP, width: Math.max(0, x(s.hi) - x(s.lo)), height: ph, fill: 'transparent', class: 'seg-hit' },
      svg('title', null, describe(s)));
    hit.addEventListener('mouseenter', () => (detail.textContent = describe(s)));
    hit.addEventListener('mouseleave', () => (detail.textContent = describe(current)));
    root.appendChild(hit);
  }

  const legend = el('div', { class: 'chart-legend' },
    el('span', null, el('i', { style: 'background:#4c8dff' }), tr('ожидание')),
    el('span', null, el('i', { style: 'background:#f5b642' }), tr('стоимость входов')),
    el('span', null, el('i', { style: 'background:rgba(62,207,142,0.5);height:8px' }), tr('в плюс')),
    el('span', null, el('i', { style: `border:1px dashed ${result.safe ? '#3ecf8e' : '#f5b642'};height:8px;background:none` }), result.safe ? tr('безопасное окно') : tr('участок текущего float')),
    el('span', null, el('i', { style: 'background:#fff;width:2px;height:10px' }), tr('этот контракт')),
    main ? el('span', { class: 'axis-note' }, tf('под осью — float {0}, если все входы на той же нормированной позиции', main.skin)) : null);

  return { node: el('div', null, el('div', { class: 'chart-box' }, root), legend, detail), svg: root };
}

// The input row of the main input, which the program names (`main_input`).
export function mainInputRow(result) {
  const rows = result.inputs || [];
  return rows.find((r) => r.skin === result.main_input) || rows[0] || null;
}
