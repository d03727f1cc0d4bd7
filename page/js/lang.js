// The page's language and its translator. The page is written in Russian;
// when the program has put a language and the translation table into the
// page (window.__LANG, window.__I18N), every text goes through tr() or tf()
// before it is shown.
import { makeTranslator } from './i18n.js';

const T = makeTranslator(window.__LANG, window.__I18N);

export const lang = T.lang;
export const tr = T.tr;
export const tf = T.tf;
export const hasCyrillic = T.hasCyrillic;

// A Russian text with values in its slots, left untranslated: for messages
// that are stored or passed on and translated where they are shown.
export function ru(key, ...values) {
  return key.replace(/\{(\d+)\}/g, (all, i) => (i < values.length ? String(values[i]) : all));
}
