// The verification of a scan and the Steam check of one contract, in the
// page against the program and the simulated market: rows changing through
// the revision protocol, a Steam pause with its note, a rate limit's
// cooldown counting down, and the live numbers beside the bulk ones.
//
// The program starts on a data folder the simulator wrote a moment ago
// (price lists and sales histories fresh) without order books, so every
// input asks Steam for its order book at Steam's pacing.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

const KEY = 'steam>steam';

async function tab(page, name) {
  await page.click(`nav#tabs button[data-tab=${name}]`);
  await page.waitForSelector(`#tab-${name}:not([hidden])`);
}

describe('verification in the page', () => {
  let sim, prog, browser, page;
  const apiCall = (p, body) => h.api(prog.url, p, body);
  const verify = async () => (await apiCall('/api/status')).data.verify;

  before(async () => {
    sim = await h.startSimulator();
    prog = await h.startProgram(sim, { lang: 'ru', onboarded: true, market_key: 'demo' }, {
      prepare: (dir) => {
        execFileSync(path.join(h.BUILD, 'orvane-sim'), ['--write', dir, '--time', String(Date.now() / 1000)]);
        fs.rmSync(path.join(dir, 'cache_steam_depth.json'));
      },
    });
    browser = await h.launchBrowser();
    page = await h.openPage(browser, prog.url);
  });
  after(async () => {
    if (browser) await browser.close();
    if (prog) await h.stop(prog.child);
    if (sim) await h.stop(sim.child);
  });

  async function scan(buy, sell) {
    await tab(page, 'scan');
    await page.selectOption('#s-buy', buy);
    await page.selectOption('#s-sell', sell);
    await page.fill('#s-limit', '20');
    const key = `${buy}>${sell}`;
    const before = ((await apiCall('/api/status')).data.scan.held[key] || {}).saved_at;
    await page.click('#scan-start');
    await h.until(async () => {
      const s = (await apiCall('/api/status')).data.scan;
      return !s.running && s.held[key] && s.held[key].saved_at !== before;
    }, 'the scan', 60000);
    await page.waitForSelector('#scan-table tbody tr');
    await page.waitForSelector('#verify-box:not([hidden])');
  }

  test('a stop before the first row says so, and a new scan leaves the bar of the old result behind', async () => {
    // Nothing is cached yet and the first order book answers slowly: the bar
    // says what the check waits for.
    await scan('steam', 'steam');
    await h.simFault(sim, { service: 'steam', delay: 3, path: 'itemorders', times: 1 });
    await page.click('#verify-full');
    await h.until(async () => /^Проверяю по живым данным: запрашиваю первую лесенку… · проверено 0 из \d+/.test(await page.textContent('#verify-text')), 'the first request named');
    await page.click('#verify-stop');
    await h.until(async () => /^Проверка остановлена: проверено 0 из \d+/.test(await page.textContent('#verify-text')), 'the stop with nothing checked', 10000);
    assert.ok(await page.isVisible('#verify-progress'));
    await h.simReset(sim);
    // A finished check belongs to its result: the next scan shows no bar.
    // (Market → Steam asks Steam for nothing here: the sales histories are fresh.)
    await scan('market', 'steam');
    await page.fill('#verify-target', '1');
    await page.click('#verify-top');
    await h.until(async () => /Проверка закончена: проверено \d+ · выгодных 1 из 1/.test(await page.textContent('#verify-text')), 'the check', 90000);
    await scan('market', 'steam');
    await h.until(async () => !(await page.isVisible('#verify-progress')), 'the old bar gone');
    const v = await verify();
    assert.equal(v.key, 'market>steam');
    assert.notEqual(v.saved_at, (await apiCall('/api/status')).data.scan.held['market>steam'].saved_at);
  });

  test('verifying the best rows changes them through revisions, and a Steam pause shows its note', async () => {
    await scan('steam', 'steam');
    const partial = [];
    page.on('request', (r) => {
      const u = decodeURIComponent(r.url());
      if (u.includes(`/api/scan_result?key=${KEY}`) && u.includes('since=')) partial.push(u);
    });
    await page.fill('#verify-target', '2');
    // Order books that answer slowly keep the run on screen a while.
    await h.simFault(sim, { service: 'steam', delay: 1.5, path: 'itemorders' });
    await page.click('#verify-top');
    await h.until(async () => /Проверяю по живым данным/.test(await page.textContent('#verify-text')), 'the progress');
    await h.until(async () => /осталось около/.test(await page.textContent('#verify-text')), 'the estimate');
    await h.until(async () => /Проверка закончена/.test(await page.textContent('#verify-text')), 'the end of the run', 90000);
    await h.simReset(sim);
    const v = await verify();
    assert.equal(v.good, 2);
    assert.match(await page.textContent('#verify-text'), /выгодных 2 из 2/);

    // Every replaced row shows its mark and its profit before, read as changed rows.
    const held = (await apiCall(`/api/scan_result?key=${encodeURIComponent(KEY)}&view=table`)).data;
    const replaced = held.results.map((r, i) => [r, i]).filter(([r]) => r._rev);
    assert.equal(replaced.length, v.checked);
    await h.until(async () => (await page.$$('#scan-table [data-verify=verified], #scan-table [data-verify=partial]')).length === v.checked,
      'the marks of the checked rows');
    for (const [r, i] of replaced) {
      const row = `#scan-table tbody tr[data-index="${i}"]`;
      assert.ok(await page.isVisible(`${row} [data-field=before-profit]`), `row ${i} shows its profit before`);
      assert.equal(await page.getAttribute(`${row} [data-field=verify] span`, 'data-verify'), r.verified_partial ? 'partial' : 'verified');
    }
    assert.ok(partial.length > 0, 'the page read the changed rows only');
    assert.equal(await page.isVisible('#scan-table tbody tr[data-index="19"] [data-field=before-profit]'), false);
    await h.screenshot(page, 'verify-done-ru');

    // Steam asks to wait: the note shows while the pause runs; a stop ends it at once.
    await h.simFault(sim, { service: 'steam', status: 429, path: 'itemorders' });
    await page.click('#verify-full');
    await h.until(async () => /Steam попросил подождать, продолжу через 1 мин/.test(await page.textContent('#verify-note')),
      'the wait note', 60000);
    assert.ok(await page.isVisible('#verify-stop'));
    await h.screenshot(page, 'verify-steam-pause-ru');
    const asked = Date.now();
    await page.click('#verify-stop');
    await h.until(async () => /Проверка остановлена/.test(await page.textContent('#verify-text')), 'the stop', 10000);
    assert.ok(Date.now() - asked < 5000, 'stopped inside the pause');
    assert.equal(await page.isVisible('#verify-note'), false);
    assert.ok(await page.isVisible('#verify-resume'), 'a stopped full check can be resumed');
    await h.simReset(sim);
  });

  test('a Market.CSGO rate limit cools the verification down, counted down on the page', async () => {
    await scan('market', 'market');
    await h.simFault(sim, { service: 'market_api', status: 429 });
    await page.fill('#verify-target', '3');
    await page.click('#verify-top');
    await h.until(async () => /Продолжу сам через 4 мин/.test(await page.textContent('#verify-note')), 'the cooldown', 30000);
    assert.match(await page.textContent('#verify-note'), /Market\.CSGO временно ограничил запросы/);
    assert.match(await page.textContent('#verify-text'), /^Пауза/);
    const first = await page.textContent('#verify-note');
    await h.until(async () => (await page.textContent('#verify-note')) !== first, 'the countdown to move', 5000);
    const v = await verify();
    assert.ok(v.cooldown_until * 1000 > Date.now() + 290000);
    await h.screenshot(page, 'verify-cooldown-ru');
    await page.click('#verify-stop');
    await h.until(async () => (await verify()).cooldown_until === 0, 'the cooldown to go');
    await h.until(async () => !/Продолжу сам/.test(await page.textContent('#verify-note')), 'the countdown to go');
    await h.simReset(sim);
  });

  test('the Steam check puts the live numbers beside the bulk ones', async () => {
    await scan('steam', 'steam');
    await page.click('#scan-table tbody tr[data-index="19"]');
    await page.waitForSelector('#steam-check:not([hidden]) #steam-check-run');
    // The first order book answers slowly, so the progress is on screen a while.
    await h.simFault(sim, { service: 'steam', delay: 1.5, path: 'itemorders', times: 1 });
    await page.click('#steam-check-run');
    await page.waitForSelector('#steam-progress', { timeout: 10000 });
    assert.match(await page.textContent('#steam-progress'), /Запрашиваю живые данные: \d+ из \d+/);
    await page.waitForSelector('#steam-compare', { timeout: 90000 });
    const bulk = await page.textContent('#eval-body [data-field=cost]');
    assert.equal(await page.textContent('#steam-compare tr[data-field=cost] [data-role=bulk]'), bulk);
    assert.match(await page.textContent('#steam-received'), /лесенок Steam: \d+, историй продаж: \d+/);
    const steam = (await apiCall('/api/status')).data.steam;
    assert.equal(steam.running, false);
    assert.equal(steam.done, steam.total);
    assert.ok(!(await page.isVisible('#steam-progress')));
    await h.screenshot(page, 'steam-check-ru');
    assert.deepEqual(page.errors, []);
  });
});
