// The page's own translator and its coverage of the page's texts, without a
// browser: the translator follows the table rules the program uses, and
// every Russian text the page can show has an English and a Chinese form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.mjs';
import { makeTranslator } from '../../page/js/i18n.js';
const TABLE = JSON.parse(fs.readFileSync(path.join(ROOT, 'static/i18n.json'), 'utf8'));
const CYRILLIC = /[\u0410-\u044f\u0401\u0451]/;

test('the translator follows the table rules', () => {
  const table = {
    'Нет цены на {0}': ['No price for {0}', '{0} 没有价格'],
    // Shorter patterns first in the file: the longest still wins.
    'Цены {0}': ['{0} prices', '{0} 价格'],
    '{0} не обновились: {1}': ['{0} partly: {1}', '{0} 部分：{1}'],
    'Цены {0} не обновились: {1}': ['{0} prices were not updated: {1}', '{0} 价格未能更新：{1}'],
    'Нет связи с {0}': ['No connection to {0}', '无法连接 {0}'],
    'Можно продавать': ['Ready to sell', '可以出售'],
    '· Только ключ': ['· Key only', '· 仅密钥'],
    'Сделки': ['Deals', '交易'],
    'ошибка': ['error', '错误'],
    'Битое': 'not a list',
    'Пусто': ['', ''],
  };
  const en = makeTranslator('en', table);
  const zh = makeTranslator('zh', table);
  const cases = [
    // [text, English, why]
    ['Нет цены на AK-47 | Redline (Field-Tested)', 'No price for AK-47 | Redline (Field-Tested)', 'a pattern'],
    ['  Можно  продавать ', '  Ready to sell ', 'white space kept around, collapsed inside'],
    ['Только ключ', 'Key only', 'a key "· X" also serves X, without its dot'],
    ['Сделки\n\nМожно продавать\nAK-47', 'Deals\n\nReady to sell\nAK-47', 'line by line'],
    ['Цены Market.CSGO не обновились: ошибка', 'Market.CSGO prices were not updated: error', 'the longest pattern, its slot translated'],
    ['✅ Можно продавать', '✅ Ready to sell', 'leading symbols kept'],
    ['Сделки · Неизвестно', 'Deals · Неизвестно', 'parts between separators one by one'],
    ['Нет связи с Сервер', 'No connection to Сервер', 'a partial pattern result as the last resort'],
    ['Битое', 'Битое', 'a damaged value is skipped'],
    ['Пусто', 'Пусто', 'an empty translation counts as none'],
    ['Steam → Steam', 'Steam → Steam', 'no Cyrillic, nothing looked up'],
    ['Совсем неизвестно', 'Совсем неизвестно', 'nothing found, unchanged'],
  ];
  for (const [text, want, why] of cases) assert.equal(en.tr(text), want, why);
  assert.equal(zh.tr('Нет цены на AK-47'), 'AK-47 没有价格');
  assert.equal(en.tf('Нет цены на {0}', 'ошибка'), 'No price for error', 'tf fills the key and translates the values');
  assert.equal(en.tf('Неизвестный {0}', 'x'), 'Неизвестный x', 'tf without a key leaves the filled text');
  for (const lang of ['ru', undefined, 'de']) {
    const t = makeTranslator(lang, table);
    assert.equal(t.tr('Нет цены на X'), 'Нет цены на X', `language ${lang}`);
    assert.equal(t.tf('Нет цены на {0}', 'X'), 'Нет цены на X');
  }
  assert.equal(makeTranslator('en', undefined).tr('Сделки'), 'Сделки', 'no table: nothing is translated');
});

// Every Russian text of the page: the fixed texts of page/index.html and
// the string literals of its scripts (comments aside).
function pageTexts() {
  const texts = new Map();
  const add = (where, t) => {
    t = t.replace(/\s+/g, ' ').trim();
    if (CYRILLIC.test(t) && !texts.has(t)) texts.set(t, where);
  };
  const html = fs.readFileSync(path.join(ROOT, 'page/index.html'), 'utf8').replace(/<!--[\s\S]*?-->/g, '');
  for (const m of html.matchAll(/(?:title|placeholder|aria-label)="([^"]*)"/g)) add('index.html', m[1]);
  for (const t of html.replace(/<[^>]+>/g, '\n').split('\n')) add('index.html', t);
  const dir = path.join(ROOT, 'page/js');
  const files = fs.readdirSync(dir, { recursive: true }).filter((n) => String(n).endsWith('.js'));
  for (const name of files) {
    const src = fs.readFileSync(path.join(dir, name), 'utf8').replace(/^\s*\/\/.*$/gm, '').replace(/\s\/\/ .*$/gm, '');
    for (const m of src.matchAll(/'((?:[^'\\\n]|\\.)*)'|`((?:[^`\\]|\\.)*)`/g)) {
      const t = m[1] ?? m[2];
      // A template with values inside is not a text of its own; the page
      // builds those from translated parts.
      if (m[2] !== undefined && t.includes('${')) assert.ok(!CYRILLIC.test(t.replace(/\$\{[^}]*\}/g, '')), `${name}: Russian inside a template: ${t}`);
      else add(name, t);
    }
  }
  return texts;
}

test('every Russian text of the page has an English and a Chinese form', () => {
  const texts = pageTexts();
  assert.ok(texts.size > 100, 'the page texts were found');
  const missing = [];
  for (const lang of ['en', 'zh']) {
    const t = makeTranslator(lang, TABLE);
    for (const [text, where] of texts) {
      // Slots are filled with Latin sample values, as the page fills them.
      const sample = text.replace(/\{\d+\}/g, '7');
      if (CYRILLIC.test(t.tr(sample))) missing.push(`${lang} ${where}: ${text}`);
    }
  }
  assert.deepEqual(missing, []);
});

test('the page that is served is built from its sources', async () => {
  const { execFileSync } = await import('node:child_process');
  execFileSync('python3', [path.join(ROOT, 'tools/page/build.py'), '--check'], { stdio: 'inherit' });
});
