// The page in headless Chromium against the real program, which runs on a
// temporary data folder against the simulated market. Screenshots go to
// tests/browser/screenshots/.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

const CYRILLIC = /[\u0410-\u044f\u0401\u0451]/;

// An amount, a percentage or a float as the page shows it, back as a number.
function num(text) {
  const t = String(text).replace(/[\s\u202f$₽%+]/g, '').replace('\u2212', '-').replace(',', '.');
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

async function until(fn, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function texts(page, selector) {
  return page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent.trim()));
}

async function tab(page, name) {
  await page.click(`nav#tabs button[data-tab=${name}]`);
  await page.waitForSelector(`#tab-${name}:not([hidden])`);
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
  const w = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(w <= 980, `${where}: the page is ${w} px wide in a 980 px window`);
}

describe('the page against the program', () => {
  let sim, prog, browser, page, status;
  const apiCall = (p, body) => h.api(prog.url, p, body);

  before(async () => {
    sim = await h.startSimulator();
    browser = await h.launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    if (prog) await h.stop(prog.child);
    if (sim) await h.stop(sim.child);
  });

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
    assert.ok(Math.abs(num(rate) - status.fx.rate) < 0.006, rate);
    // The start-up's warning, as the program wrote it.
    assert.ok(status.loading.warnings.length > 0);
    assert.deepEqual(await texts(page, '#notices .notice .grow'), status.loading.warnings);
    await fitsWidth(page, 'contract tab');
  });

  let evaluated;  // the API's reply to the page's own request
  test('a contract built in the editor shows the numbers the program computes', async () => {
    await page.click('#guide-done');
    await page.fill('#skin-search', 'redline');
    const found = (await apiCall('/api/skins?q=redline')).data;
    const ak = found.find((s) => s.rarity_idx === 4 && /AK-47/.test(s.name));
    assert.ok(ak, 'the dataset has an AK-47 Redline');
    await page.click(`.search-item[data-id="${ak.id}"]`);
    // One skin makes a whole contract of ten; the rule says so.
    assert.equal(await page.inputValue('#rows .row [data-role=count]'), '10');
    assert.equal((await page.textContent('#rule-size')).trim(), '10 из 10');
    await page.fill('#rows .row [data-role=float]', '0.2');
    // The display currency: dollars for this test's figures.
    await page.click('#cur-switch button[data-cur=USD]');

    const [request] = await Promise.all([page.waitForRequest('**/api/evaluate'), page.click('#evaluate')]);
    const body = JSON.parse(request.postData());
    assert.deepEqual(body.spec.map((r) => [r.skin_id, r.float, r.count, r.variant]), [[ak.id, 0.2, 10, 'normal']]);
    evaluated = (await apiCall('/api/evaluate', body)).data;
    await page.waitForSelector('#eval-body:not([hidden]) [data-field=cost]');

    const field = (f) => page.textContent(`#eval-body .summary [data-field=${f}]`);
    for (const f of ['cost', 'ev', 'profit']) sameMoney(await field(f), evaluated[f], 0, f);
    assert.match(await field('cost'), /^\$/);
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
    const price = await page.textContent('#inputs-table tbody tr [data-field=price]');
    sameMoney(price, evaluated.inputs[0].price, 0, 'input price');

    // The chart: one band per segment, the current position, the safe
    // window; the window it gives the main input, within the API's.
    const chart = await page.$eval('#eval-body svg', (s) => ({
      hits: s.querySelectorAll('.seg-hit').length, current: !!s.querySelector('.current-line'),
      window: !!s.querySelector('.safe-window'), ev: !!s.querySelector('.ev-line'),
    }));
    assert.deepEqual(chart, { hits: evaluated.segments.length, current: true, window: true, ev: true });
    const [lo, hi] = (await page.textContent('#safe-window b')).split('–').map(num);
    const main = evaluated.inputs[0];
    assert.ok(lo >= main.min_float_safe - 1e-9 && lo - main.min_float_safe < 1e-4, `window start ${lo}`);
    assert.ok(hi <= main.max_float + 1e-9 && main.max_float - hi < 1e-4, `window end ${hi}`);

    // Roubles at the program's rate.
    await page.click('#cur-switch button[data-cur=RUB]');
    await until(async () => (await field('cost')).includes('₽'), 'amounts in roubles');
    sameMoney(await field('cost'), evaluated.cost, status.fx.rate, 'cost in roubles');
    await h.screenshot(page, 'evaluation-ru');
    await fitsWidth(page, 'evaluation');
  });

  test('an evaluation the program refuses shows its message next to the editor', async () => {
    await page.fill('#rows .row [data-role=count]', '9');
    assert.equal((await page.textContent('#rule-size')).trim(), '9 из 10');
    const [request] = await Promise.all([page.waitForRequest('**/api/evaluate'), page.click('#evaluate')]);
    const refused = await apiCall('/api/evaluate', JSON.parse(request.postData()));
    assert.equal(refused.status, 400);
    await page.waitForSelector('#eval-error:not([hidden])');
    assert.equal((await page.textContent('#eval-error')).trim(), refused.data.error);
    assert.equal(refused.data.error, 'Нужно ровно 10 скинов');
    await page.fill('#rows .row [data-role=count]', '10');
  });

  let scanned;
  test('a scan shows its progress and its results, kept per scenario', async () => {
    await tab(page, 'scan');
    // The form starts from the program's defaults.
    assert.equal(Number(await page.inputValue('#s-min-out')), status.defaults.min_out_volume);
    assert.equal(Number(await page.inputValue('#s-float-pos')), status.defaults.float_pos);
    assert.equal(Number(await page.inputValue('#s-limit')), status.defaults.limit);
    assert.equal(await page.isChecked('#s-mix'), status.defaults.mix);
    const [request] = await Promise.all([page.waitForRequest('**/api/scan'), page.click('#scan-start')]);
    assert.equal(JSON.parse(request.postData()).buy, 'market');
    await page.waitForSelector('#scan-table tbody tr', { timeout: 60000 });
    assert.equal(await page.isVisible('#scan-progress'), false, 'the bar goes when the scan ends');

    const key = (k) => '/api/scan_result?key=' + encodeURIComponent(k);
    scanned = (await apiCall(key('market>market'))).data;
    assert.ok(scanned.results.length > 0, 'the simulated market has profitable contracts');
    assert.equal((await page.$$('#scan-table tbody tr')).length, scanned.results.length);
    assert.match(await page.textContent('#scan-meta'), new RegExp(`найдено ${scanned.results.length}`));
    await h.screenshot(page, 'scan-ru');
    await fitsWidth(page, 'scan results');

    // Sorting by profit, largest first, ties in the program's order.
    await page.click('#scan-table th[data-col=profit]');
    const order = await page.$$eval('#scan-table tbody tr', (r) => r.map((x) => Number(x.dataset.index)));
    const want = scanned.results.map((r, i) => ({ p: r.profit, i })).sort((a, b) => b.p - a.p || a.i - b.i).map((x) => x.i);
    assert.deepEqual(order, want);
    sameMoney(await page.textContent('#scan-table tbody tr:first-child td:nth-child(6)'), scanned.results[want[0]].profit, status.fx.rate, 'best profit');

    // Another scenario, not scanned yet, then scanned with a heavier search
    // whose progress the page follows as the program reports it.
    await page.selectOption('#s-buy', 'best');
    await page.selectOption('#s-sell', 'best');
    await until(async () => page.isVisible('#scan-empty'), 'the scenario without a scan');
    await page.check('#s-souvenir');
    await page.fill('#s-limit', '1000');
    // A scan can end before the page's next poll on a fast machine, so the
    // first status answers after the start are held at a known fraction: the
    // bar must show what the program reports.
    let held = 0;
    await page.route('**/api/status', async (route) => {
      const res = await route.fetch();
      const body = await res.json();
      if (held < 3 && body.scan) {
        held++;
        body.scan.running = true;
        body.scan.progress = 0.42;
      }
      await route.fulfill({ response: res, json: body });
    });
    await page.click('#scan-start');
    await until(async () => /42\s*%/.test(await page.textContent('#scan-progress-text')), 'the reported progress on the bar');
    assert.ok(await page.isVisible('#scan-progress'));
    await page.unroute('**/api/status');
    await page.waitForSelector('#scan-table tbody tr', { timeout: 60000 });
    const best = (await apiCall(key('best>best'))).data;
    assert.equal((await page.$$('#scan-table tbody tr')).length, best.results.length);

    // The first scenario's result stayed with the page.
    let reads = 0;
    page.on('request', (r) => decodeURIComponent(r.url()).includes('/api/scan_result?key=market>market') && reads++);
    await page.selectOption('#s-buy', 'market');
    await page.selectOption('#s-sell', 'market');
    await until(async () => (await page.$$('#scan-table tbody tr')).length === scanned.results.length, 'the first result again');
    assert.equal(reads, 0, 'a result the page holds is not read again');
    await page.uncheck('#s-souvenir');

    // A new scan of the scenario replaces the whole result.
    await page.fill('#s-limit', '5');
    await page.click('#scan-start');
    await until(async () => (await page.$$('#scan-table tbody tr')).length === 5, 'the new scan of 5 rows', 60000);
    const again = (await apiCall('/api/scan_result?key=' + encodeURIComponent('market>market'))).data;
    assert.notEqual(again.saved_at, scanned.saved_at);
    scanned = again;

    // A row opens in the evaluation view.
    const first = Number(await page.getAttribute('#scan-table tbody tr:first-child', 'data-index'));
    await page.click('#scan-table tbody tr:first-child td:nth-child(3)');
    await page.waitForSelector('#tab-contract:not([hidden])');
    const shown = scanned.results[first];
    sameMoney(await page.textContent('#eval-body [data-field=cost]'), shown.cost, status.fx.rate, 'opened scan row');
    assert.ok(await page.isVisible('#to-editor'));
  });

  test('favourites: added from an evaluation and a scan row, opened, deleted', async () => {
    await page.click('#fav-toggle');
    await until(async () => (await page.textContent('#fav-toggle')).includes('★'), 'the star of the shown contract');
    await tab(page, 'scan');
    await page.click('#scan-table tbody tr:nth-child(2) [data-role=fav]');
    await until(async () => (await page.textContent('#fav-count')).trim() === '2', 'two favourites');
    const favs = (await apiCall('/api/favorites')).data;
    assert.equal(favs.length, 2);

    await tab(page, 'favorites');
    assert.deepEqual(await page.$$eval('#fav-table tbody tr', (r) => r.map((x) => x.dataset.id)), favs.map((f) => f.id));
    await h.screenshot(page, 'favourites-ru');
    await page.click(`#fav-table tbody tr[data-id="${favs[0].id}"] td:nth-child(2)`);
    await page.waitForSelector('#tab-contract:not([hidden])');
    sameMoney(await page.textContent('#eval-body [data-field=cost]'), favs[0].contract.cost, status.fx.rate, 'opened favourite');

    await tab(page, 'favorites');
    await page.click(`#fav-table tbody tr[data-id="${favs[0].id}"] [data-role=delete]`);
    await until(async () => (await page.$$('#fav-table tbody tr')).length === 1, 'one favourite left');
    assert.deepEqual((await apiCall('/api/favorites')).data.map((f) => f.id), [favs[1].id]);
  });

  test('the page reports its own errors to the program', async () => {
    const [request] = await Promise.all([
      page.waitForRequest('**/api/log'),
      page.evaluate(() => setTimeout(() => {
        throw new Error('probe from the browser test');
      })),
    ]);
    assert.match(JSON.parse(request.postData()).msg, /probe from the browser test/);
    const reply = await request.response();
    if (reply.status() === 200) {
      const log = fs.readFileSync(path.join(prog.dataDir, 'errors.log'), 'utf8');
      assert.match(log, /Окно: .*probe from the browser test/);
    }
    page.errors = page.errors.filter((e) => !e.includes('probe from the browser test'));
  });

  test('in English and Chinese nothing Russian is left on screen', async () => {
    for (const lang of ['en', 'zh']) {
      await page.click(`#lang-switch button[data-lang=${lang}]`);
      await page.waitForFunction((l) => window.__LANG === l && !document.getElementById('app').hidden, lang, { timeout: 30000 });
      // The editor and its evaluation come back after the reload.
      await tab(page, 'contract');
      await page.waitForSelector('#eval-body [data-field=cost]');
      await page.fill('#skin-search', 'ak');
      await page.waitForSelector('.search-item');
      const views = [['contract', 'evaluation'], ['scan', 'scan'], ['favorites', 'favourites'], ['settings', 'settings']];
      for (const [name, shot] of views) {
        if (name !== 'contract') await tab(page, name);
        if (name === 'scan') await page.waitForSelector('#scan-table tbody tr');
        const seen = await visibleText(page);
        const russian = seen.split('\n').filter((l) => CYRILLIC.test(l));
        assert.deepEqual(russian, [], `${lang}, ${name}`);
        await fitsWidth(page, `${lang} ${name}`);
        if (lang === 'en' || name === 'scan') await h.screenshot(page, `${shot}-${lang}`);
        if (name === 'contract') await page.keyboard.press('Escape');
      }
      await tab(page, 'contract');
    }
    assert.deepEqual(page.errors, [], 'no script errors');
  });
});
