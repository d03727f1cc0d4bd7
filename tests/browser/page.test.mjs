// The page in headless Chromium against the real program, which runs on a
// temporary data folder against the simulated market. Screenshots go to
// tests/browser/screenshots/, the timings of scans to timings.json there.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as h from './harness.mjs';
import { until } from './harness.mjs';
import { compactName, queryWords, wordsMatch } from '../../page/js/search.js';

const CYRILLIC = /[\u0410-\u044f\u0401\u0451]/;

// An amount, a percentage or a float as the page shows it, back as a number:
// Russian forms (decimal comma, thin spaces between thousands) or English
// ones (decimal point, commas between thousands).
function num(text) {
  let t = String(text).replace(/[\s\u202f$₽%+]/g, '').replace('\u2212', '-');
  t = t.includes('.') ? t.replace(/,/g, '') : t.replace(',', '.');
  const n = parseFloat(t);
  assert.ok(isFinite(n), `not a number on screen: "${text}"`);
  return n;
}
// The shown amount equals the API's dollars, in the shown currency's units.
function sameMoney(text, usd, rate, what) {
  if (text.includes('₽')) {
    const rub = usd * rate;
    assert.ok(Math.abs(num(text) - rub) <= (Math.abs(rub) < 100 ? 0.05 : 0.5) + 1e-9, `${what}: ${text} is not ${rub} ₽`);
  } else {
    assert.ok(Math.abs(num(text) - usd) <= 0.005 + 1e-9, `${what}: ${text} is not $${usd}`);
  }
}
function samePct(text, fraction, what) {
  assert.ok(Math.abs(num(text) / 100 - fraction) <= 0.0005 + 1e-12, `${what}: ${text} is not ${fraction}`);
}
// "0,1234 – 0,5678" as two numbers.
function range(text) {
  const parts = text.split(' – ');
  assert.equal(parts.length, 2, `not a range: "${text}"`);
  return parts.map(num);
}

async function texts(page, selector) {
  return page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent.trim()));
}

async function tab(page, name) {
  await page.click(`nav#tabs button[data-tab=${name}]`);
  await page.waitForSelector(`#tab-${name}:not([hidden])`);
}

// The message beside a field.
async function fieldMessage(page, selector) {
  return page.$eval(selector, (input) => {
    const m = (input.closest('label') || input.parentNode).querySelector('.field-msg');
    return m ? m.textContent : null;
  });
}

// Every text a user can see, with the hints of visible controls.
async function visibleText(page) {
  return page.evaluate(() => {
    const out = [document.body.innerText, document.title];
    for (const n of document.querySelectorAll('[title],[placeholder]')) {
      if (!n.getClientRects().length) continue;
      out.push(n.getAttribute('title') || '', n.getAttribute('placeholder') || '');
    }
    for (const s of document.querySelectorAll('select')) if (s.getClientRects().length) for (const o of s.options) out.push(o.text);
    return out.join('\n');
  });
}

async function fitsWidth(page, where) {
  const [w, view] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(w <= view, `${where}: the page is ${w} px wide in a ${view} px window`);
}

// Counts the requests to an API path while fn runs.
async function requestsDuring(page, pathPart, fn) {
  let n = 0;
  const on = (r) => r.url().includes(pathPart) && n++;
  page.on('request', on);
  try {
    await fn();
    await new Promise((r) => setTimeout(r, 150));
  } finally {
    page.off('request', on);
  }
  return n;
}

// A CSV the page offers, read back by Python's csv module with the
// separator of the page's language (a semicolon in Russian, else a comma).
async function downloadCsv(page, selector, sep = ';') {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const file = path.join(os.tmpdir(), `orvane-${process.pid}-${Date.now()}.csv`);
  await dl.saveAs(file);
  const bytes = fs.readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'UTF-8 with a byte-order mark');
  const rows = JSON.parse(execFileSync('python3', ['-c',
    'import csv, json, sys\nwith open(sys.argv[1], newline="", encoding="utf-8-sig") as f: print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))', file, sep],
  { encoding: 'utf8' }));
  fs.rmSync(file);
  return { name: dl.suggestedFilename(), rows };
}

// A number of a Russian CSV cell ("12,5").
const ruNum = (t) => {
  assert.ok(!t.includes('.'), `a decimal comma in ${t}`);
  return Number(t.replace(',', '.'));
};

const encode = (s) => Array.from(new TextEncoder().encode(s), (b) => {
  const c = String.fromCharCode(b);
  return /[A-Za-z0-9_.~\/-]/.test(c) ? c : '%' + b.toString(16).toUpperCase().padStart(2, '0');
}).join('');

describe('the page against the program', () => {
  let sim, prog, browser, page, status;
  const apiCall = (p, body) => h.api(prog.url, p, body);
  const timings = [];

  before(async () => {
    sim = await h.startSimulator();
    browser = await h.launchBrowser();
  });
  after(async () => {
    if (timings.length) {
      fs.mkdirSync(h.SHOTS, { recursive: true });
      fs.writeFileSync(path.join(h.SHOTS, 'timings.json'), JSON.stringify(timings, null, 1));
    }
    if (browser) await browser.close();
    if (prog) await h.stop(prog.child);
    if (sim) await h.stop(sim.child);
  });

  // Screenshots of every tab at 1366×768 and of the contract and scan tabs at
  // 800×600, where the page must still fit and keep its switches on screen.
  async function shootAll(lang) {
    for (const [name, wait] of [['contract', '#eval-body [data-field=cost]'], ['scan', '#scan-table tbody tr'], ['favorites', null], ['journal', '.jcard'], ['settings', null], ['help', null]]) {
      await tab(page, name);
      if (wait) await page.waitForSelector(wait);
      await fitsWidth(page, `${lang} ${name} at 1366 px`);
      await h.screenshot(page, `${name}-${lang}-1366`);
    }
    await page.setViewportSize({ width: 800, height: 600 });
    try {
      for (const name of ['contract', 'scan', 'favorites', 'journal']) {
        await tab(page, name);
        await fitsWidth(page, `${lang} ${name} at 800 px`);
        if (name === 'contract') {
          // The chart, drawn while the window was wider, is drawn again for
          // the width it has now.
          await until(() => page.evaluate(() => {
            const body = document.getElementById('eval-body');
            const w = Number(body.querySelector('svg').getAttribute('width'));
            return w <= body.clientWidth && w >= body.clientWidth - 40;
          }), `${lang}: the chart at the new width`);
        }
        const box = await page.locator('#lang-switch').boundingBox();
        assert.ok(box && box.x >= 0 && box.x + box.width <= 800 && box.y >= 0, `${lang} ${name}: the language switch is on screen at 800 px`);
        for (const b of await page.$$('nav#tabs button')) {
          const r = await b.boundingBox();
          assert.ok(r && r.x + r.width <= 800, `${lang}: every tab is on screen at 800 px`);
        }
        await h.screenshot(page, `${name}-${lang}-800`);
        if (name === 'scan') {
          // Every contract's name and every header can be read whole: they
          // wrap inside their cells instead of being cut.
          const cut = await page.evaluate(() => {
            const out = [];
            const inside = (node, cell) => {
              const a = node.getBoundingClientRect(), b = cell.getBoundingClientRect();
              return node.scrollWidth <= node.clientWidth + 1 && a.right <= b.right + 1 && a.left >= b.left - 1;
            };
            for (const n of document.querySelectorAll('#scan-table tbody .cell-name .name')) if (!inside(n, n.closest('td'))) out.push(n.textContent);
            for (const n of document.querySelectorAll('#scan-table thead th .lbl')) if (n.offsetParent && !inside(n, n.closest('th'))) out.push(n.textContent);
            for (const n of document.querySelectorAll('#scan-table tbody td.row-actions .icon-btn')) if (!inside(n, n.closest('td'))) out.push(n.dataset.role);
            return out;
          });
          assert.deepEqual(cut, [], `${lang}: names and headers cut at 800 px`);
          await page.locator('#scan-table-wrap').scrollIntoViewIfNeeded();
          await page.locator('#scan-table-wrap').screenshot({ path: path.join(h.SHOTS, `scan-table-${lang}-800.png`) });
        }
      }
    } finally {
      await page.setViewportSize({ width: 1366, height: 768 });
    }
  }

  test('a start that cannot load the data shows the fatal message and what to do', async () => {
    await h.simFault(sim, { service: 'skins', status: 500 });
    const broken = await h.startProgram(sim, { lang: 'en' });
    try {
      const p = await h.openPage(browser, broken.url);
      await p.waitForSelector('#loading-fatal:not([hidden])', { timeout: 20000 });
      const shown = await p.textContent('#loading-fatal-text');
      assert.match(shown, /HTTP Error 500/);
      assert.doesNotMatch(await visibleText(p), CYRILLIC);
      assert.ok(await p.isVisible('.fatal-hint'), 'the page says what to do');
      assert.equal(await p.isVisible('#app'), false);
      await h.screenshot(p, 'fatal-en');
      await p.close();
    } finally {
      await h.stop(broken.child);
      await h.simReset(sim);
    }
  });

  test('loading stages, then the header with counts, list ages and the rate', async () => {
    // A slow dataset holds the start on its first stage; a failing Steam
    // list leaves a warning.
    await h.simFault(sim, { service: 'skins', delay: 2.5, times: 1 });
    await h.simFault(sim, { service: 'steam_bulk', status: 500 });
    prog = await h.startProgram(sim, { lang: 'ru' });
    page = await h.openPage(browser, prog.url);
    await page.waitForSelector('#loading:not([hidden])');
    const stage = await until(async () => {
      const t = (await page.textContent('#loading-stage')).trim();
      return t.startsWith('Загружаю') && t;
    }, 'a loading stage');
    assert.equal(stage, 'Загружаю базу скинов…');
    await h.screenshot(page, 'loading-ru');
    await page.waitForSelector('#app:not([hidden])', { timeout: 60000 });
    await h.simReset(sim);

    status = (await apiCall('/api/status')).data;
    assert.equal(status.loading.ready, true);
    assert.equal(num(await page.textContent('#h-skins')), status.skins);
    assert.equal(num(await page.textContent('#h-colls')), status.collections);
    assert.match(await page.textContent('#h-market'), /только что|мин назад/);
    assert.equal((await page.textContent('#h-live')).trim(), 'нет', 'no Skinstrack key, no listing list');
    const rate = await page.textContent('#h-rate');
    assert.match(rate, /^\d+,\d{2} ₽\/\$$/, 'a decimal comma in Russian');
    assert.ok(Math.abs(num(rate) - status.fx.rate) < 0.006, rate);
    // The start-up's warning, as the program wrote it.
    assert.ok(status.loading.warnings.length > 0);
    assert.deepEqual(await texts(page, '#notices .notice .grow'), status.loading.warnings);
    await fitsWidth(page, 'contract tab');
    // Once the list loads, the program drops its warning and so does the page.
    await page.click('#refresh');
    await until(async () => (await page.$$('#notices .notice.warn')).length === 0, 'the warning gone after the refresh', 30000);
    status = (await apiCall('/api/status')).data;
  });

  let evaluated;  // the API's reply to the page's own request
  test('a contract built in the editor shows the numbers the program computes, in Russian number forms', async () => {
    await page.click('#guide-done');
    await page.fill('#skin-search', 'redline');
    const found = (await apiCall('/api/skins?q=redline')).data;
    const ak = found.find((s) => s.rarity_idx === 4 && /AK-47/.test(s.name));
    assert.ok(ak, 'the dataset has an AK-47 Redline');
    // The results are not clipped by the editor: every one can be reached.
    await page.waitForSelector('.search-item');
    const list = await page.$eval('#search-results', (n) => ({ items: n.querySelectorAll('.search-item').length, overflow: getComputedStyle(n).overflowY }));
    assert.equal(list.items, found.length);
    await page.click(`.search-item[data-id="${ak.id}"]`);
    // One skin makes a whole contract of ten; the rule says so.
    assert.equal(await page.inputValue('#rows .row [data-role=count]'), '10');
    assert.equal((await page.textContent('#rule-size')).trim(), '10 из 10');
    await page.fill('#rows .row [data-role=float]', '0,2');
    // The display currency: dollars for this test's figures.
    await page.click('#cur-switch button[data-cur=USD]');
    await until(async () => (await page.getAttribute('#cur-switch button[data-cur=USD]', 'class')) === 'on', 'dollars');

    const [request] = await Promise.all([page.waitForRequest('**/api/evaluate'), page.click('#evaluate')]);
    const body = JSON.parse(request.postData());
    assert.deepEqual(body.spec.map((r) => [r.skin_id, r.float, r.count, r.variant]), [[ak.id, 0.2, 10, 'normal']]);
    evaluated = (await apiCall('/api/evaluate', body)).data;
    await page.waitForSelector('#eval-body:not([hidden]) [data-field=cost]');

    const field = (f) => page.textContent(`#eval-body .summary [data-field=${f}]`);
    for (const f of ['cost', 'ev', 'profit']) sameMoney(await field(f), evaluated[f], 0, f);
    assert.match(await field('cost'), /^\$[\d\u202f]+,\d{2}$/, 'dollars with a decimal comma');
    assert.match(await field('roi'), /^[+\u2212]?\d+,\d\u202f%$/, 'a percentage with a comma and a thin space');
    samePct(await field('roi'), evaluated.roi, 'roi');
    samePct(await field('p_profit'), evaluated.p_profit, 'p_profit');

    const outRows = await page.$$eval('#outputs-table tbody tr', (rows) => rows.map((r) => ({
      name: r.dataset.name, prob: r.querySelector('[data-field=prob]').textContent, net: r.querySelector('[data-field=net]').textContent,
    })));
    assert.deepEqual(outRows.map((r) => r.name), evaluated.outputs.map((o) => o.name));
    evaluated.outputs.forEach((o, i) => {
      samePct(outRows[i].prob, o.prob, o.name);
      if (o.net === null) assert.equal(outRows[i].net.trim(), '—');
      else sameMoney(outRows[i].net, o.net, 0, o.name);
    });
    sameMoney(await page.textContent('#inputs-table tbody tr [data-field=price]'), evaluated.inputs[0].price, 0, 'input price');
    // Floats of one table with the same decimals.
    assert.equal(await page.textContent('#inputs-table tbody tr [data-field=float]'), '0,2000');

    // The chart: one band per segment, the current position, the safe
    // window; the window it gives the main input, within the API's.
    const chart = await page.$eval('#eval-body svg', (s) => ({
      hits: s.querySelectorAll('.seg-hit').length, current: !!s.querySelector('.current-line'),
      window: !!s.querySelector('.safe-window'), ev: !!s.querySelector('.ev-line'),
    }));
    assert.deepEqual(chart, { hits: evaluated.segments.length, current: true, window: true, ev: true });
    if (evaluated.safe) {
      const [lo, hi] = range(await page.textContent('#safe-window b'));
      const main = evaluated.inputs[0];
      assert.ok(lo >= main.min_float_safe - 1e-9 && lo - main.min_float_safe < 1e-4, `window start ${lo}`);
      assert.ok(hi <= main.max_float + 1e-9 && main.max_float - hi < 1e-4, `window end ${hi}`);
    } else {
      // A losing contract has no window to buy in, and says so instead of
      // giving the bounds of its losing stretch.
      const profitable = evaluated.segments.some((g) => g.profit > 0);
      assert.equal(await page.textContent('#safe-window [data-role=no-window]'), profitable
        ? 'Выгодного окна нет: при этих float контракт в минусе. Участки в плюс — на графике выше.'
        : 'Выгодного окна нет: контракт в минусе при любом float входов.');
      const cells = await page.$$eval('#inputs-table tbody tr td', (n) => n.slice(-2).map((t) => t.textContent));
      assert.deepEqual(cells, ['—', '—']);
    }
    // Thumbnails that cannot load (the test allows no outside host) keep
    // their place with a placeholder of the same size.
    const thumbs = await page.$$eval('#eval-body .thumb', (n) => n.map((t) => [t.classList.contains('none'), t.offsetWidth, t.offsetHeight]));
    assert.ok(thumbs.length > 0);
    await until(async () => (await page.$$eval('#eval-body .thumb img', (n) => n.length)) === 0, 'the broken pictures replaced');
    for (const [, w, hgt] of await page.$$eval('#eval-body .thumb', (n) => n.map((t) => [t.classList.contains('none'), t.offsetWidth, t.offsetHeight])))
      assert.ok(w > 0 && hgt > 0, 'a placeholder of the picture\'s size');

    // Roubles at the program's rate.
    await page.click('#cur-switch button[data-cur=RUB]');
    await until(async () => (await field('cost')).includes('₽'), 'amounts in roubles');
    sameMoney(await field('cost'), evaluated.cost, status.fx.rate, 'cost in roubles');
    await fitsWidth(page, 'evaluation');
  });

  test('the editor refuses what it cannot count, at the field, and says how many skins a contract needs', async () => {
    const row = '#rows .row';
    const evaluations = async (fn) => requestsDuring(page, '/api/evaluate', fn);
    const cases = [
      // [field, typed, message]
      ['count', '0', 'Количество — целое число от 1 до 10: контракт из 10 скинов'],
      ['count', '2.5', 'Количество — целое число от 1 до 10: контракт из 10 скинов'],
      ['count', '-3', 'Количество — целое число от 1 до 10: контракт из 10 скинов'],
      ['float', 'abc', '«abc» — не число'],
      ['float', '0,9', 'Float этого скина — от 0,10 до 0,70'],
      ['price', 'x', '«x» — не число'],
      // An own price up to what the program takes, in the display currency.
      ['price', '-1', /^Нужно число от 0,00 до \d{1,3}( \d{3})+,00$/],
      ['price', '99999999999', /^Нужно число от 0,00 до \d{1,3}( \d{3})+,00$/],
    ];
    for (const [f, typed, message] of cases) {
      const before = await page.inputValue(`${row} [data-role=${f}]`);
      await page.fill(`${row} [data-role=${f}]`, typed);
      const shown = await fieldMessage(page, `${row} [data-role=${f}]`);
      if (message instanceof RegExp) assert.match(shown.replace(/\u202f/g, ' '), message, `${f} ${typed}`);
      else assert.equal(shown, message, `${f} ${typed}`);
      assert.equal(await evaluations(() => page.click('#evaluate')), 0, `${f} ${typed}: nothing is sent`);
      assert.equal((await page.textContent('#eval-error')).trim(), 'Исправь отмеченные поля');
      assert.equal(await page.inputValue(`${row} [data-role=${f}]`), typed, 'the typed value stays as typed');
      await page.fill(`${row} [data-role=${f}]`, before);
      assert.equal(await fieldMessage(page, `${row} [data-role=${f}]`), null);
    }
    await page.fill('#e-min-out', '-5');
    assert.equal(await fieldMessage(page, '#e-min-out'), 'Нужно число не меньше 0');
    // A value only the program refuses: its refusal stands at the field it
    // names, worded as the page's own (no internal name, the page's numbers).
    await page.fill('#e-min-out', '2000000');
    const [reply] = await Promise.all([page.waitForResponse('**/api/evaluate'), page.click('#evaluate')]);
    assert.equal(reply.status(), 400);
    const said = (await reply.json()).error;
    assert.match(said, /«min_out_volume»/);
    await until(async () => ((await fieldMessage(page, '#e-min-out')) || '').replace(/\u202f/g, ' ') === 'Нужно целое число от 0 до 1 000 000', 'the program\'s refusal at the field');
    assert.equal(await page.isVisible('#eval-error'), false);
    await page.fill('#e-min-out', '0');

    // What the program refuses shows its message; the message goes as soon
    // as its cause does.
    await page.fill(`${row} [data-role=count]`, '9');
    assert.equal((await page.textContent('#rule-size')).trim(), '9 из 10');
    const [request] = await Promise.all([page.waitForRequest('**/api/evaluate'), page.click('#evaluate')]);
    const refused = await apiCall('/api/evaluate', JSON.parse(request.postData()));
    assert.equal(refused.status, 400);
    await page.waitForSelector('#eval-error:not([hidden])');
    assert.equal((await page.textContent('#eval-error')).trim(), refused.data.error);
    assert.equal(refused.data.error, 'Нужно ровно 10 скинов');
    await page.fill(`${row} [data-role=count]`, '10');
    assert.equal(await page.isVisible('#eval-error'), false, 'the stale error box is gone');
    // The evaluation on screen is for the contract before the edits.
    assert.ok(await page.isVisible('#eval-stale'));
    await page.click('#evaluate');
    await until(async () => !(await page.isVisible('#eval-stale')), 'the evaluation of the edited contract');
  });

  let mixed;
  test('a mixed contract shows each input\'s buying window and its range with the other inputs held', async () => {
    await page.click('#clear-rows');
    assert.equal(await page.isVisible('#eval-error'), false);
    await page.click('#cur-switch button[data-cur=USD]');
    for (const [query, name] of [['AK-47 | Redline', 'AK-47 | Красная линия'], ['AWP | Redline', 'AWP | Красная линия']]) {
      await page.fill('#skin-search', query);
      await page.waitForSelector('.search-item');
      const items = (await apiCall('/api/skins?q=' + encodeURIComponent(query))).data;
      const skin = items.find((s) => s.name === name);
      assert.ok(skin, name);
      await page.click(`.search-item[data-id="${skin.id}"]`);
    }
    const rows = page.locator('#rows .row');
    await rows.nth(0).locator('[data-role=count]').fill('5');
    await rows.nth(0).locator('[data-role=float]').fill('0.16');
    await rows.nth(1).locator('[data-role=count]').fill('5');
    await rows.nth(1).locator('[data-role=float]').fill('0.16');
    // Own prices of a cent make it profitable, so it has windows to show.
    for (const i of [0, 1]) await rows.nth(i).locator('[data-role=price]').fill('0,01');
    const [request] = await Promise.all([page.waitForRequest('**/api/evaluate'), page.click('#evaluate')]);
    mixed = (await apiCall('/api/evaluate', JSON.parse(request.postData()))).data;
    await until(async () => (await page.$$('#inputs-table tbody tr')).length === 2, 'two lines of inputs');
    assert.equal(mixed.mixed, true);
    assert.equal(mixed.safe, true);

    const lines = await page.$$eval('#inputs-table tbody tr', (trs) => trs.map((tr) => ({
      name: tr.dataset.name, cells: [...tr.querySelectorAll('td')].map((td) => td.textContent),
    })));
    for (const line of lines) {
      const input = mixed.inputs.find((x) => x.name === line.name);
      const [buyLo, buyHi] = range(line.cells[6]);
      const [holdLo, holdHi] = range(line.cells[7]);
      assert.ok(Math.abs(buyLo - input.min_float_safe) < 1e-4 && Math.abs(buyHi - input.max_float) < 1e-4, `${line.name}: buying window`);
      assert.ok(Math.abs(holdLo - input.hold_min_float) < 1e-4 && Math.abs(holdHi - input.hold_max_float) < 1e-4, `${line.name}: held range`);
      assert.ok(holdLo <= 0.16 && 0.16 <= holdHi, `${line.name}: the range with the others held contains the float held (${line.cells[7]})`);
    }
    // Both ranges are named and explained.
    const heads = await texts(page, '#inputs-table thead th');
    assert.ok(heads.includes('Окно покупки') && heads.some((t) => t.startsWith('Если остальные не менять')), heads.join(' | '));
    // The help explains the second range.
    await page.click('#inputs-table [data-help=help-hold]');
    await page.waitForSelector('#tab-help:not([hidden])');
    assert.ok(await page.isVisible('#help-hold'));
    await tab(page, 'contract');
    await h.screenshot(page, 'mixed-ru');
  });

  test('buy and sell links open through the program, which records them in tests', async () => {
    const input = mixed.inputs[0].name;
    const [reply] = await Promise.all([
      page.waitForResponse('**/api/open'),
      page.click(`#inputs-table tbody tr[data-name="${input}"] .link[data-site=steam]`),
    ]);
    assert.equal(reply.status(), 200);
    const outcome = mixed.outputs[0].name;
    await page.click(`#outputs-table tbody tr[data-name="${outcome}"] .link[data-site=market]`);
    await page.click(`#outputs-table tbody tr[data-name="${outcome}"] .link[data-site=csfloat]`);
    const want = [
      'https://steamcommunity.com/market/listings/730/' + encode(input),
      'https://market.csgo.com/ru/?search=' + encode(outcome),
      'https://csfloat.com/search?market_hash_name=' + encode(outcome),
    ];
    await until(() => prog.opened().length === 3, 'three links recorded');
    assert.deepEqual(prog.opened(), want);
    // Anything else is refused, look-alike hosts included.
    for (const url of ['https://steamcommunity.com.example.com/market/', 'https://example.com/', 'https://steamcommunity.com/login']) {
      const r = await apiCall('/api/open', { url });
      assert.equal(r.status, 400, url);
      assert.equal(r.data.error, 'Эту ссылку открыть нельзя');
    }
    assert.equal(prog.opened().length, 3);
  });

  test('outcome risk, the contract as text and as CSV', async () => {
    const r = mixed;
    const values = r.outputs.map((o) => o.value - r.cost);
    sameMoney(await page.textContent('#risk [data-field=best]'), Math.max(...values), 0, 'best case');
    sameMoney(await page.textContent('#risk [data-field=worst]'), Math.min(...values), 0, 'worst case');
    const bars = await page.$$eval('#profit-spread .spread-bar', (b) => b.map((x) => Number(x.dataset.prob)));
    assert.ok(Math.abs(bars.reduce((a, b) => a + b, 0) - 1) < 1e-9, 'the bars hold every outcome');
    const profits = await page.$$eval('#outputs-table [data-field=outcome-profit]', (n) => n.map((x) => x.textContent));
    r.outputs.forEach((o, i) => (o.net === null ? assert.equal(profits[i], '—') : sameMoney(profits[i], o.net - r.cost, 0, o.name)));

    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(prog.url).origin });
    await page.click('#copy-contract');
    const copied = await until(async () => {
      const t = await page.evaluate(() => navigator.clipboard.readText());
      return t.includes('Входы:') && t;
    }, 'the contract on the clipboard');
    for (const input of r.inputs) assert.ok(copied.includes(input.name), input.name);

    const { rows } = await downloadCsv(page, '#contract-csv');
    const [head, ...body] = rows;
    assert.equal(head[0], 'Раздел');
    const inputs = body.filter((x) => x[0] === 'Вход');
    const outputs = body.filter((x) => x[0] === 'Исход');
    assert.equal(outputs.length, r.outputs.length);
    assert.equal(head[4], 'Цена, $');
    for (const line of inputs) {
      const input = r.inputs.find((x) => x.name === line[1]);
      assert.equal(ruNum(line[3]), Number(input.float.toFixed(6)));
      assert.equal(ruNum(line[4]), Number(input.price.toFixed(2)));
      assert.equal(ruNum(line[11]), Number(input.hold_min_float.toFixed(6)));
    }
    assert.equal(inputs.reduce((n, x) => n + Number(x[2]), 0), r.inputs.length);
    r.outputs.forEach((o, i) => {
      assert.equal(outputs[i][1], o.name);
      assert.equal(ruNum(outputs[i][6]), Number((o.prob * 100).toFixed(2)));
      if (o.net !== null) assert.equal(ruNum(outputs[i][7]), Number(o.net.toFixed(2)));
    });
    const total = body.find((x) => x[0] === 'Итого');
    assert.equal(ruNum(total[4]), Number(r.cost.toFixed(2)));
    assert.equal(ruNum(total[8]), Number(r.profit.toFixed(2)));
  });

  let scanned;
  test('a scan shows its progress and its results within a few hundred milliseconds of its end', async () => {
    await tab(page, 'scan');
    // The form starts from the program's defaults.
    assert.equal(Number(await page.inputValue('#s-min-out')), status.defaults.min_out_volume);
    assert.equal(num(await page.inputValue('#s-float-pos')), status.defaults.float_pos);
    assert.equal(Number(await page.inputValue('#s-limit')), status.defaults.limit);
    assert.equal(await page.isChecked('#s-mix'), status.defaults.mix);

    // Each scan: from the program's end of the scan (its saved_at) to the
    // table on screen, by the page's performance marks.
    const measure = async () => {
      const before = (await apiCall('/api/status')).data.scan.held['market>market'];
      await page.evaluate(() => performance.clearMarks());
      const [request] = await Promise.all([page.waitForRequest('**/api/scan'), page.click('#scan-start')]);
      const shown = await until(() => page.evaluate((old) => {
        const m = performance.getEntriesByName('scan-table-shown').find((x) => x.detail && x.detail.savedAt !== old);
        if (!m) return null;
        const at = (n) => {
          const e = performance.getEntriesByName(n).find((x) => x.detail && x.detail.savedAt === m.detail.savedAt);
          return e ? performance.timeOrigin + e.startTime : null;
        };
        return { savedAt: m.detail.savedAt, held: at('scan-result-held'), read: at('scan-result-read'), shown: at('scan-table-shown') };
      }, before ? before.saved_at : null), 'the new table', 60000);
      const end = shown.savedAt * 1000;
      const t = { held: Math.round(shown.held - end), read: Math.round(shown.read - end), shown: Math.round(shown.shown - end) };
      timings.push(t);
      return JSON.parse(request.postData());
    };
    const idle = () => until(async () => !(await page.isVisible('#scan-progress')), 'the bar to go when the scan ends', 30000);
    const sent = await measure();
    assert.equal(sent.buy, 'market');
    await idle();
    for (let i = 0; i < 4; i++) {
      await measure();
      await idle();
    }
    const shownTimes = timings.map((t) => t.shown).sort((a, b) => a - b);
    console.log('# scan end to table (ms):', JSON.stringify(timings));
    assert.ok(shownTimes[Math.floor(shownTimes.length / 2)] < 600, `median scan end to table ${shownTimes} ms`);

    const key = (k) => '/api/scan_result?key=' + encodeURIComponent(k);
    scanned = (await apiCall(key('market>market'))).data;
    const n = scanned.results.length;
    assert.ok(n > 100, 'the simulated market has more profitable contracts than one page shows');
    assert.equal((await page.$$('#scan-table tbody tr')).length, 100, 'one page of 100 rows');
    assert.equal((await page.textContent('#scan-shown')).trim(), `показано 1–100 из ${n}`);
    assert.match(await page.textContent('#scan-meta'), new RegExp(`найдено ${n}`));
    await fitsWidth(page, 'scan results');
    // The headers read whole.
    const cut = await page.$$eval('#scan-table th, #scan-table .rar-name', (n) => n.filter((t) => t.scrollWidth > t.clientWidth + 1 || t.getBoundingClientRect().right > t.closest('td, th').getBoundingClientRect().right + 1).map((t) => t.textContent));
    assert.deepEqual(cut, [], 'no header or rarity is cut');

    // Sorting by profit, largest first, ties in the program's order.
    await page.click('#scan-table th[data-col=profit]');
    const order = await page.$$eval('#scan-table tbody tr', (r) => r.map((x) => Number(x.dataset.index)));
    const want = scanned.results.map((r, i) => ({ p: r.profit, i })).sort((a, b) => b.p - a.p || a.i - b.i).map((x) => x.i);
    assert.deepEqual(order, want.slice(0, 100));
    sameMoney(await page.textContent('#scan-table tbody tr:first-child td:nth-child(6)'), scanned.results[want[0]].profit, status.fx.rate, 'best profit');
    await page.click('#scan-pager [data-page="1"]');
    assert.deepEqual(await page.$$eval('#scan-table tbody tr', (r) => r.map((x) => Number(x.dataset.index))), want.slice(100, 200));
    await page.click('#scan-pager [data-page="0"]');

    // The bar moves as the program reports: the status answers after the
    // start are held at a known fraction until the page has shown it.
    let holding = false;
    await page.route('**/api/status', async (route) => {
      const res = await route.fetch();
      const body = await res.json();
      if (holding && body.scan) {
        body.scan.running = true;
        body.scan.progress = 0.42;
        if (body.scan.held) delete body.scan.held['best>best'];  // not done yet, as far as the page knows
      }
      await route.fulfill({ response: res, json: body });
    });
    await page.selectOption('#s-buy', 'best');
    await page.selectOption('#s-sell', 'best');
    await until(async () => page.isVisible('#scan-empty'), 'the scenario without a scan');
    // Held from the moment the page asks for the scan: a status held as
    // running before the click would keep the page from starting it.
    await page.route('**/api/scan', async (route) => {
      holding = true;
      await route.continue();
    });
    await page.click('#scan-start');
    await until(async () => (await page.isVisible('#scan-progress')) && /42\s*%/.test(await page.textContent('#scan-progress-text')),
      'the reported progress on the bar');
    holding = false;
    await page.unroute('**/api/status');
    await page.unroute('**/api/scan');
    await page.waitForSelector('#scan-table tbody tr', { timeout: 60000 });

    // The first scenario's result stayed with the page.
    let reads = 0;
    page.on('request', (r) => decodeURIComponent(r.url()).includes('/api/scan_result?key=market>market') && reads++);
    await page.selectOption('#s-buy', 'market');
    await page.selectOption('#s-sell', 'market');
    await until(async () => (await page.$$('#scan-table tbody tr')).length === 100, 'the first result again');
    assert.equal(reads, 0, 'a result the page holds is not read again');
  });

  test('the scan table filters, exports what it shows and opens a row in the editor', async () => {
    const results = scanned.results;
    // A minimum profit in the display currency.
    await page.click('#cur-switch button[data-cur=USD]');
    const median = [...results].map((r) => r.profit).sort((a, b) => a - b)[Math.floor(results.length / 2)];
    await page.fill('#f-min-profit', String(median.toFixed(2)).replace('.', ','));
    const want = results.filter((r) => r.profit >= Number(median.toFixed(2)) - 1e-9);
    await until(async () => (await page.textContent('#scan-shown')).endsWith(`из ${want.length}`), 'the filtered count');
    // A text filter on top.
    const name = results[0].spec[0].name;
    await page.fill('#f-text', name.split(' | ')[0].toLowerCase());
    const both = want.filter((r) => r.spec.some((s) => s.name.toLowerCase().includes(name.split(' | ')[0].toLowerCase())));
    await until(async () => (await page.textContent('#scan-shown')).endsWith(`из ${both.length}`), 'both filters');

    const { rows, name: file } = await downloadCsv(page, '#scan-csv');
    assert.match(file, /^orvane-scan-market-market-\d+\.csv$/);
    const [head, ...body] = rows;
    assert.equal(head[0], 'Контракт');
    assert.equal(body.length, both.length);
    // Floats as the table writes them, amounts as on screen, decimal commas.
    const floats = (r) => r.spec.map((s) => Number(s.float).toFixed(4).replace('.', ',')).join(' + ');
    const byLabel = new Map(both.map((r) => [r.spec.map((s) => `${s.count} × ${s.name}`).join(' + ') + '|' + floats(r), r]));
    assert.deepEqual(head.slice(5, 8), ['Стоимость, $', 'Ожидание, $', 'Прибыль, $']);
    for (const line of body) {
      const r = byLabel.get(line[0] + '|' + line[4]);
      assert.ok(r, line[0] + ' ' + line[4]);
      assert.equal(ruNum(line[5]), Number(r.cost.toFixed(2)));
      assert.equal(ruNum(line[6]), Number(r.ev.toFixed(2)));
      assert.equal(ruNum(line[7]), Number(r.profit.toFixed(2)));
      assert.equal(ruNum(line[8]), Number((r.roi * 100).toFixed(2)));
      assert.equal(ruNum(line[9]), Number((r.p_profit * 100).toFixed(2)));
    }
    // In roubles: the amounts the screen shows, and the dollars beside them.
    await page.click('#cur-switch button[data-cur=RUB]');
    const rate = (await apiCall('/api/status')).data.fx.rate;
    const rub = (usd) => { const v = usd * rate; return Number(v.toFixed(Math.abs(v) < 100 ? 1 : 0)); };
    const inRub = await downloadCsv(page, '#scan-csv');
    assert.deepEqual(inRub.rows[0].slice(5, 8), ['Стоимость, ₽', 'Ожидание, ₽', 'Прибыль, ₽']);
    assert.deepEqual(inRub.rows[0].slice(-2), ['Стоимость, $', 'Прибыль, $']);
    for (const line of inRub.rows.slice(1)) {
      const r = byLabel.get(line[0] + '|' + line[4]);
      assert.ok(r, line[0]);
      assert.equal(ruNum(line[5]), rub(r.cost));
      assert.equal(ruNum(line[7]), rub(r.profit));
      assert.equal(ruNum(line[line.length - 2]), Number(r.cost.toFixed(2)));
    }
    await page.click('#cur-switch button[data-cur=USD]');
    await page.fill('#f-text', '');
    await page.fill('#f-min-profit', 'x');
    assert.equal(await fieldMessage(page, '#f-min-profit'), '«x» — не число');
    await page.fill('#f-min-profit', '');
    await until(async () => (await page.textContent('#scan-shown')).endsWith(`из ${results.length}`), 'no filter');
    // The filter reads the inputs' English market names too: a skin's English
    // finish finds the rows of that skin, whose shown names are Russian.
    const table = (await apiCall('/api/scan_result?key=' + encodeURIComponent('market>market') + '&view=table')).data.results;
    const english = table[0].input_names[0].replace(/^StatTrak™ /, '').replace(/ \(.*\)$/, '');
    const finish = english.split(' | ')[1];
    assert.ok(!CYRILLIC.test(finish) && !table[0].spec.some((x) => x.name.includes(finish)), `${finish} is not in the shown names`);
    const words = queryWords(finish);
    const rowNames = (r) => [r.spec.map((x) => `${x.count} × ${x.name}`).join(' + '), ...r.collections, ...r.input_names].map(compactName);
    const withFinish = table.filter((r) => wordsMatch(words, rowNames(r)));
    assert.ok(withFinish.every((r) => r.input_names.some((n) => n.includes(finish))), 'found by the English names');
    assert.ok(withFinish.length > 0);
    await page.fill('#f-text', finish.toLowerCase());
    await until(async () => (await page.textContent('#scan-shown')).endsWith(`из ${withFinish.length}`), `the rows of ${finish}`);
    // And the names of the other languages: a Chinese finish on this Russian page.
    const chinese = table[0].input_names.find((n) => /[\u4e00-\u9fff]/.test(n));
    assert.ok(chinese, 'the inputs carry their Chinese names');
    const zhFinish = chinese.split(' | ').pop();
    const withZh = table.filter((r) => wordsMatch(queryWords(zhFinish), rowNames(r)));
    assert.ok(withZh.length > 0 && withZh.every((r) => r.input_names.some((n) => n.includes(zhFinish))));
    await page.fill('#f-text', zhFinish);
    await until(async () => (await page.textContent('#scan-shown')).endsWith(`из ${withZh.length}`), `the rows of ${zhFinish}`);
    await page.fill('#f-text', '');
    await until(async () => (await page.textContent('#scan-shown')).endsWith(`из ${results.length}`), 'no filter again');

    // A row opens in the evaluation, and the editor takes its inputs and sources.
    const first = Number(await page.getAttribute('#scan-table tbody tr:first-child', 'data-index'));
    await page.click('#scan-table tbody tr:first-child td:nth-child(3)');
    await page.waitForSelector('#tab-contract:not([hidden])');
    const shown = results[first];
    await until(async () => {
      const t = await page.textContent('#eval-body [data-field=cost]').catch(() => '');
      return t && Math.abs(num(t) - shown.cost) < 0.006;
    }, 'the opened row');
    await until(async () => (await page.$$('#rows .row')).length === shown.spec.length, 'the rows in the editor');
    assert.equal(await page.inputValue('#e-buy'), 'market');
    assert.equal(await page.inputValue('#e-sell'), 'market');
    assert.deepEqual(await page.$$eval('#rows .row [data-role=count]', (n) => n.map((x) => Number(x.value))), shown.spec.map((s) => s.count));
    assert.ok(await page.isVisible('#eval-terms'));
  });

  test('the scan form refuses numbers it would otherwise have to change, at the field', async () => {
    await tab(page, 'scan');
    const cases = [
      ['#s-budget', '-50', 'Нужно число от 0,00 до 10 000 000,00'],
      ['#s-budget', '20000000', 'Нужно число от 0,00 до 10 000 000,00'],
      ['#s-float-pos', '1,5', 'Нужно число от 0,00 до 1,00'],
      ['#s-min-p', '150', 'Нужно число от 0,00 до 100,00'],
      ['#s-limit', '0', 'Нужно число от 1 до 3 000'],
      ['#s-min-volume', '2.5', 'Нужно целое число'],
      ['#s-min-out', '-5', 'Нужно число не меньше 0'],
      ['#s-limit', '', 'Введи число'],
    ];
    for (const [selector, typed, message] of cases) {
      const before = await page.inputValue(selector);
      await page.fill(selector, typed);
      const sent = await requestsDuring(page, '/api/scan', () => page.click('#scan-start'));
      assert.equal(sent, 0, `${selector} ${typed}: nothing is sent`);
      assert.equal((await fieldMessage(page, selector)).replace(/\u202f/g, ' '), message, `${selector} ${typed}`);
      assert.equal(await page.inputValue(selector), typed, 'the typed value stays');
      assert.equal((await page.textContent('#scan-error')).trim(), 'Исправь отмеченные поля');
      await page.fill(selector, before);
      assert.equal(await fieldMessage(page, selector), null, 'the mark goes with the change');
    }
    // A refusal of the program itself is worded as the page's own, at the
    // field, with the amount in the display currency and the page's format.
    await page.route('**/api/scan', (route) => route.fulfill({ status: 400, contentType: 'application/json',
      body: JSON.stringify({ error: 'Поле «budget» должно быть числом от 0 до 10000000' }) }));
    await page.click('#scan-start');
    await until(async () => (await fieldMessage(page, '#s-budget')) !== null, 'the refusal at the budget');
    assert.equal((await fieldMessage(page, '#s-budget')).replace(/\u202f/g, ' '), 'Нужно число от $0,00 до $10 000 000,00');
    await page.unroute('**/api/scan');
    await page.fill('#s-budget', '0');

    // With buy orders the scan takes its own float position and least lots:
    // the fields say so while they hold other values, and keep what was typed.
    const hintOf = (selector) => page.$eval(selector, (i) => {
      const n = i.closest('label').querySelector('.field-hint');
      return n ? n.textContent : null;
    });
    const [buy, pos, lots] = [await page.inputValue('#s-buy'), await page.inputValue('#s-float-pos'), await page.inputValue('#s-min-volume')];
    await page.selectOption('#s-buy', 'order');
    await page.fill('#s-float-pos', '0,1');
    await page.fill('#s-min-volume', '1');
    assert.equal(await hintOf('#s-float-pos'), 'С заявками в Steam поиск берёт 0,50: заявка покупает вход с любым float его износа, в среднем — середину');
    const least = await page.inputValue('#s-order-lots');
    assert.equal((await hintOf('#s-min-volume')).replace(/\u202f/g, ' '), `С заявками в Steam поиск берёт ${least} — «Мин. лотов для заявок»: на редком скине заявка исполняется слишком долго`);
    assert.equal(await page.inputValue('#s-float-pos'), '0,1');
    await page.fill('#s-float-pos', '0,5');
    assert.equal(await hintOf('#s-float-pos'), null);
    await page.selectOption('#s-buy', buy);
    assert.equal(await hintOf('#s-min-volume'), null, 'other scenarios take the typed value');
    await page.fill('#s-float-pos', pos);
    await page.fill('#s-min-volume', lots);
  });

  test('fees: a blank or wrong fee is refused at its field; a changed fee marks the results computed before', async () => {
    await tab(page, 'settings');
    const fee = '#set-fee-market';
    const fees = async () => (await apiCall('/api/status')).data.fees;
    const start = await fees();
    for (const [typed, message] of [['', 'Введи число'], ['abc', '«abc» — не число'], ['60', 'Нужно число от 0,00 до 50,00']]) {
      await page.fill(fee, typed);
      const sent = await requestsDuring(page, '/api/fees', () => page.click('#set-fees-save'));
      assert.equal(sent, 0, `"${typed}" is not sent`);
      assert.equal((await fieldMessage(page, fee)).replace(/\u202f/g, ' '), message);
      assert.deepEqual(await fees(), start, 'the fees stay');
    }
    // The own rate: the program keeps only one strictly between 10 and 1000,
    // so the page refuses both edges rather than send what would be dropped.
    for (const typed of ['10', '1000']) {
      await page.fill('#set-fx-manual', typed);
      const sent = await requestsDuring(page, '/api/settings', () => page.click('#set-fx-save'));
      assert.equal(sent, 0, `rate "${typed}" is not sent`);
      assert.equal((await fieldMessage(page, '#set-fx-manual')).replace(/\u202f/g, ' '), 'Нужно число больше 10,00 и меньше 1 000,00');
    }
    await page.fill('#set-fx-manual', '');
    await page.fill(fee, '6,5');
    const [request] = await Promise.all([page.waitForRequest('**/api/fees'), page.click('#set-fees-save')]);
    assert.equal(JSON.parse(request.postData()).market, 0.065);
    await until(async () => (await fees()).market === 0.065, 'the new fee');

    // The scan table and the evaluation say they were computed under the old fee.
    await tab(page, 'scan');
    await page.waitForSelector('#scan-stale:not([hidden])');
    assert.match(await page.textContent('#scan-stale-text'), /комиссии/);
    assert.match(await page.textContent('#scan-terms'), /комиссии: Market\.CSGO 5,0 %/);
    await tab(page, 'contract');
    await page.waitForSelector('#eval-stale');
    assert.match(await page.textContent('#eval-stale'), /комиссии/);
    await h.screenshot(page, 'stale-ru');
    await page.click('#recompute');
    await until(async () => !(await page.isVisible('#eval-stale')), 'the evaluation at the new fee');
    assert.match(await page.textContent('#eval-terms'), /Market\.CSGO 6,5 %/);
    // Back to the old fee: the scan matches again.
    await tab(page, 'settings');
    await page.fill(fee, String(start.market * 100).replace('.', ','));
    await page.click('#set-fees-save');
    await until(async () => (await fees()).market === start.market, 'the old fee');
    await tab(page, 'scan');
    await until(async () => !(await page.isVisible('#scan-stale')), 'no stale mark');
  });

  test('favourites: added from an evaluation and a scan row, opened into the editor, deleted', async () => {
    await tab(page, 'contract');
    await page.click('#fav-toggle');
    await until(async () => (await page.textContent('#fav-toggle')).includes('★'), 'the star of the shown contract');
    await tab(page, 'scan');
    await page.click('#scan-table tbody tr:nth-child(2) [data-role=fav]');
    const badge = 'nav#tabs button[data-tab=favorites] .count';
    await until(async () => (await page.textContent(badge)).trim() === '2', 'two favourites');
    const favs = (await apiCall('/api/favorites')).data;
    assert.equal(favs.length, 2);
    assert.ok(favs.every((f) => f.contract.priced_with && f.contract.priced_with.fees), 'favourites keep the terms they were priced under');

    await tab(page, 'favorites');
    assert.deepEqual(await page.$$eval('#fav-table tbody tr', (r) => r.map((x) => x.dataset.id)), favs.map((f) => f.id));
    await page.click(`#fav-table tbody tr[data-id="${favs[1].id}"] td:nth-child(2)`);
    await page.waitForSelector('#tab-contract:not([hidden])');
    sameMoney(await page.textContent('#eval-body [data-field=cost]'), favs[1].contract.cost, status.fx.rate, 'opened favourite');
    const c = favs[1].contract;
    await until(async () => (await page.$$('#rows .row')).length === c.spec.length, 'its rows in the editor');
    assert.equal(await page.inputValue('#e-buy'), c.buy);
    assert.equal(await page.inputValue('#e-sell'), c.sell);

    await tab(page, 'favorites');
    await page.click(`#fav-table tbody tr[data-id="${favs[0].id}"] [data-role=delete]`);
    await until(async () => (await page.$$('#fav-table tbody tr')).length === 1, 'one favourite left');
    assert.deepEqual((await apiCall('/api/favorites')).data.map((f) => f.id), [favs[1].id]);
  });

  test('the journal: an entry from a scan row counts down its hold, takes the received skin and is marked sold', async () => {
    await tab(page, 'scan');
    const scenario = `${await page.inputValue('#s-buy')}>${await page.inputValue('#s-sell')}`;
    const index = await page.getAttribute('#scan-table tbody tr:nth-child(1)', 'data-index');
    const row = (await apiCall(`/api/scan_result?key=${encodeURIComponent(scenario)}&row=${index}`)).data.row;
    await page.click('#scan-table tbody tr:nth-child(1) [data-role=journal]');
    const badge = 'nav#tabs button[data-tab=journal] .count';
    await until(async () => (await page.textContent(badge)).trim() === '1', 'one entry in hold');
    const [entry] = (await apiCall('/api/journal')).data;
    assert.deepEqual(entry.spec.map((s) => s.name), row.spec.map((s) => s.name), 'the scan row\'s contract');
    assert.equal(entry.cost, row.cost);
    assert.ok(Math.abs(entry.unlock_at - entry.created - 604800) < 1e-6, 'the hold ends in 7 days');
    assert.equal(entry.status, 'hold');
    // The timer of its notice was started.
    await until(() => prog.systemctl().some((l) => l === `--user restart orvane-contract-${entry.id}.timer`), 'the notice timer');

    await tab(page, 'journal');
    const card = `.jcard[data-id="${entry.id}"]`;
    await page.waitForSelector(card);
    assert.match(await page.textContent(`${card} [data-role=countdown]`), /^Можно продать через (6 д 23|7 д 0) ч — /);
    assert.equal(await page.textContent(`${card} [data-role=status]`), 'В холде');

    // What was received, chosen from the contract's outcomes: its prices and links follow.
    const out = entry.outputs[0];
    await page.selectOption(`${card} [data-role=result]`, '0');
    await page.waitForSelector(`${card} [data-role=received]`);
    const got = (await apiCall('/api/journal')).data[0];
    assert.equal(got.result.hash, out.name);
    assert.equal(got.links.steam, 'https://steamcommunity.com/market/listings/730/' + encode(out.name));
    assert.ok('now_net' in got && 'sales' in got);
    if (got.now_net !== null) sameMoney(await page.textContent(`${card} [data-role=now-net]`), got.now_net, status.fx.rate, 'net now');
    assert.equal(await page.textContent(`${card} [data-role=received]`), `Выпало: ${out.skin}`);
    assert.equal(await page.$$eval(`${card} .links button`, (b) => b.length), 3, 'links to sell it');

    // Its Steam sales: counts and medians as amounts, the last sale as a date.
    await page.click(`${card} [data-role=sales]`);
    await until(async () => (await page.textContent(`${card} [data-role=sales-text]`)).includes('за 7 дн'), 'the sales loaded');
    const sales = (await apiCall('/api/journal')).data[0].sales;
    const salesText = await page.textContent(`${card} [data-role=sales-text]`);
    if (typeof sales.last_sale === 'number') assert.match(salesText, /последняя \d{4}-\d{2}-\d{2} \d{2}:\d{2}$/, salesText);
    assert.doesNotMatch(salesText, /последняя [^·]*[₽$]/, salesText);

    // A hold end before the contract was made is refused at its field.
    await page.fill(`${card} [data-role=unlock]`, '2001-01-01T10:00');
    await page.dispatchEvent(`${card} [data-role=unlock]`, 'change');
    await until(async () => /^Конец холда раньше даты контракта/.test(await page.textContent(`${card} .field-msg`).catch(() => '')), 'the refusal at the field');
    assert.equal((await apiCall('/api/journal')).data[0].unlock_at, entry.unlock_at);

    // Sold: the price as typed in the shown currency, the realised profit.
    await page.fill(`${card} [data-role=sold-price]`, '12,5');
    await page.click(`${card} [data-role=sell]`);
    await until(async () => (await page.textContent(`${card} [data-role=status]`)) === 'Продан', 'the entry sold');
    const sold = (await apiCall('/api/journal')).data[0];
    assert.equal(sold.status, 'sold');
    const shownRub = (await page.textContent(`${card} [data-role=realised]`)).includes('₽');
    assert.ok(Math.abs(sold.sold_price - (shownRub ? 12.5 / status.fx.rate : 12.5)) < 1e-9, `sold for ${sold.sold_price}`);
    sameMoney(await page.textContent(`${card} [data-role=realised]`), sold.sold_price - sold.cost, status.fx.rate, 'realised profit');
    assert.equal((await page.textContent(badge)).trim(), '', 'nothing left in hold');
    await until(() => prog.systemctl().some((l) => l === `--user stop orvane-contract-${entry.id}.timer`), 'the timer stopped');
  });

  test('notices: the own bot connects once the trader has written to it, the relay shows its QR code, a test notice arrives', async () => {
    const token = '123456789:sim-bot-token_Example-Key';
    const sim_ = (p, body) => fetch(sim.base + p, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
    await tab(page, 'settings');
    // The relay: its link as a QR code, not linked yet.
    await page.waitForSelector('#tg-relay-state:not(:empty)');
    assert.equal(await page.textContent('#tg-relay-state'), 'Бот уведомлений ещё не подключён');
    const link = (await apiCall('/api/tg_link')).data;
    assert.equal(await page.textContent('#tg-link'), link.url);
    assert.ok((await page.getAttribute('#tg-qr', 'src')).startsWith('data:image/svg+xml'));
    assert.ok(await page.isVisible('#tg-qr'));

    // The own bot: nobody wrote to it yet, then the trader does.
    await page.fill('#tg-token', token);
    await page.click('#tg-connect');
    await until(async () => (await page.textContent('#tg-connect-note')).includes('@orvane_sim_bot'), 'the need-start hint');
    assert.match(await page.textContent('#tg-connect-note'), /^Напиши боту @orvane_sim_bot любое сообщение/);
    await sim_('/_sim/telegram/write', { token, chat_id: 4242, first_name: 'Trader' });
    await page.click('#tg-connect');
    await until(async () => (await page.textContent('#tg-own-state')) === 'Подключён бот @orvane_sim_bot, чат: Trader', 'the connected bot');
    assert.ok(await page.isVisible('#tg-disconnect'));
    assert.equal(await page.inputValue('#tg-token'), '', 'the token leaves the field');
    const welcome = (await sim_('/_sim/messages')).filter((m) => m.chat_id === 4242);
    assert.equal(welcome.length, 1);
    assert.match(welcome[0].text, /^✅ Orvane подключён/);

    // Desktop notices off, then the test notice goes to the bot alone.
    await page.uncheck('#set-notify-desktop');
    await until(async () => (await apiCall('/api/status')).data.notify.windows === false, 'desktop notices off');
    await page.click('#notify-test');
    await until(async () => (await page.textContent('#notify-test-note')) === 'Проверочное уведомление отправлено', 'the test notice sent');
    const sent = (await sim_('/_sim/messages')).filter((m) => m.chat_id === 4242);
    assert.equal(sent.length, 2);
    assert.match(sent[1].text, /^Orvane: проверка\n\nТак будет выглядеть уведомление/);
    // With desktop notices on again, the failing desktop is named.
    await page.check('#set-notify-desktop');
    await until(async () => (await apiCall('/api/status')).data.notify.windows === true, 'desktop notices on');
    await page.click('#notify-test');
    await until(async () => (await page.textContent('#notify-test-note')).startsWith('Не всё дошло: Рабочий стол: '), 'the desktop failure');

    await page.click('#tg-disconnect');
    await until(async () => (await page.textContent('#tg-own-state')) === 'Свой бот не подключён', 'the bot disconnected');
    assert.equal((await apiCall('/api/status')).data.notify.tg_own, false);
  });

  test('the page reports its own errors to the program', async () => {
    const [request] = await Promise.all([
      page.waitForRequest('**/api/log'),
      page.evaluate(() => setTimeout(() => {
        throw new Error('probe from the browser test');
      })),
    ]);
    assert.match(JSON.parse(request.postData()).msg, /probe from the browser test/);
    await request.response();
    const log = fs.readFileSync(path.join(prog.dataDir, 'errors.log'), 'utf8');
    assert.match(log, /Окно: .*probe from the browser test/);
    page.errors = page.errors.filter((e) => !e.includes('probe from the browser test'));
  });

  test('screenshots in Russian at 1366 and 800 px', async () => {
    await shootAll('ru');
  });

  test('in English and Chinese nothing Russian is left on screen; search finds names of every language', async () => {
    for (const lang of ['en', 'zh']) {
      await page.click(`#lang-switch button[data-lang=${lang}]`);
      await page.waitForFunction((l) => window.__LANG === l && !document.getElementById('app').hidden, lang, { timeout: 30000 });
      // The editor and its evaluation come back after the reload.
      await tab(page, 'contract');
      await page.waitForSelector('#eval-body [data-field=cost]');
      await page.fill('#skin-search', 'ak');
      await page.waitForSelector('.search-item');
      for (const name of ['contract', 'scan', 'favorites', 'journal', 'settings', 'help']) {
        if (name !== 'contract') await tab(page, name);
        if (name === 'journal') await page.waitForSelector('.jcard');
        if (name === 'settings') await page.waitForSelector('#tg-relay-state:not(:empty)');
        if (name === 'scan') await page.waitForSelector('#scan-table tbody tr');
        const seen = await visibleText(page);
        const russian = seen.split('\n').filter((l) => CYRILLIC.test(l));
        assert.deepEqual(russian, [], `${lang}, ${name}`);
        if (name === 'contract') await page.keyboard.press('Escape');
      }
      // Numbers with a decimal point, the typed floats of the editor too.
      await tab(page, 'contract');
      const floats = await page.$$eval('#rows .row [data-role=float]', (n) => n.map((x) => x.value));
      assert.ok(floats.length && floats.every((f) => !f.includes(',')), JSON.stringify(floats));
      assert.match(await page.textContent('#eval-body .summary [data-field=roi]'), /^[+\u2212]?\d+\.\d%$/);
      // A Russian name finds the skin, and the item says by which name.
      await page.fill('#skin-search', 'Красная линия');
      await page.waitForSelector('.search-item [data-role=matched]');
      const hit = await page.$$eval('.search-item', (n) => n.map((x) => [x.querySelector('.name').textContent, (x.querySelector('[data-role=matched]') || {}).textContent]));
      const ak = hit.find(([n]) => /^AK-47 \| /.test(n));
      assert.ok(ak, JSON.stringify(hit));
      assert.match(ak[1], /AK-47 \| Красная линия/);
      await page.fill('#skin-search', '');
      // The scan's CSV in this language: commas between cells, decimal points.
      await tab(page, 'scan');
      const csv = await downloadCsv(page, '#scan-csv', ',');
      assert.equal(csv.rows[0][5], lang === 'en' ? 'Cost, $' : '成本，$');
      const line = csv.rows[1];
      assert.match(line[4], /^\d\.\d{4}( \+ \d\.\d{4})*$/, line[4]);
      assert.match(line[5], /^-?\d+(\.\d{1,2})?$/, line[5]);
      await tab(page, 'contract');
      await shootAll(lang);
    }
    // Back in Russian, the Chinese names are loaded and found too.
    await page.click('#lang-switch button[data-lang=ru]');
    await page.waitForFunction(() => !window.__LANG && !document.getElementById('app').hidden, null, { timeout: 30000 });
    await tab(page, 'contract');
    await page.fill('#skin-search', '红线');
    await page.waitForSelector('.search-item [data-role=matched]');
    assert.ok((await texts(page, '.search-item .name')).includes('AK-47 | Красная линия'));
    assert.deepEqual(page.errors, [], 'no script errors');
  });
});
