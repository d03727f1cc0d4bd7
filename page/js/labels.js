// Words the trader reads for the program's codes: price sources, scenario
// sides, variants and wear names. Only labels live here; every rule (wear
// bands, rarities, contract sizes, the main input, contract keys) comes from
// the program.
import { tr } from './lang.js';

const SOURCE_LABELS = {
  market: 'Market.CSGO',
  steam: 'Steam',
  'steam~': 'Steam (оценка)',
  steam_order: 'Заявка Steam',
  своя: 'своя цена',
};
export function sourceLabel(s) {
  if (s === null || s === undefined) return '—';
  return tr(SOURCE_LABELS[s] || s);
}

// The phases of a Doppler or Gamma Doppler finish, as the program names them.
const PHASE_LABELS = {
  'Phase 1': 'Фаза 1', 'Phase 2': 'Фаза 2', 'Phase 3': 'Фаза 3', 'Phase 4': 'Фаза 4',
  Ruby: 'Рубин', Sapphire: 'Сапфир', 'Black Pearl': 'Чёрная жемчужина', Emerald: 'Изумруд',
};
export function phaseLabel(p) {
  return tr(PHASE_LABELS[p] || p);
}

export const BUY_SOURCES = [
  ['market', 'Market.CSGO'],
  ['steam', 'Steam'],
  ['best', 'Где дешевле'],
  ['order', 'Заявки в Steam'],
];
export const SELL_SOURCES = [
  ['market', 'Market.CSGO'],
  ['steam', 'Steam'],
  ['best', 'Где дороже'],
];
function sideLabel(list, key) {
  const hit = list.find((x) => x[0] === key);
  return hit ? tr(hit[1]) : key;
}
export function scenarioLabel(buy, sell) {
  return sideLabel(BUY_SOURCES, buy) + ' → ' + sideLabel(SELL_SOURCES, sell);
}

export const VARIANTS = [
  ['normal', 'Обычный'],
  ['stattrak', 'StatTrak™'],
  ['souvenir', 'Сувенирный'],
];

const WEAR_NAMES = {
  FN: 'Прямо с завода',
  MW: 'Немного поношенное',
  FT: 'После полевых испытаний',
  WW: 'Поношенное',
  BS: 'Закалённое в боях',
};
export function wearName(code) {
  return WEAR_NAMES[code] ? tr(WEAR_NAMES[code]) : code;
}

export const SELL_MODES = {
  history: 'по истории продаж',
  bid: 'по заявкам на покупку',
  ask: 'по лотам',
};

// A contract's inputs as one line: "10 × AK-47 | Redline" or "7 × A + 3 × B".
export function specLabel(spec) {
  return (spec || []).map((r) => `${r.count || 1} × ${r.name || r.skin_id}`).join(' + ');
}
