// "Собрать покупку" in the page against the program and the simulated
// Market.CSGO and CSFloat: from a scan row and from the evaluation view, the
// table of listings with their links, the total and the profit at those
// floats; a market's failure shown as its message; the stale mark and the
// warning that a lot read long ago may have sold.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

async function tab(page, name) {
  await page.click(`nav#tabs button[data-tab=${name}]`);
  await page.waitForSelector(`#tab-${name}:not([hidden])`);
}

describe('the buy list in the page', () => {
  let sim, prog, browser, page;
  const apiCall = (p, body) => h.api(prog.url, p, body);

  before(async () => {
    sim = await h.startSimulator();
    prog = await h.startProgram(sim, { lang: 'ru', onboarded: true, market_key: 'demo', csfloat_key: 'demo' });
    browser = await h.launchBrowser();
    page = await h.openPage(browser, prog.url);
    await tab(page, 'scan');
    await page.selectOption('#s-buy', 'market');
    await page.selectOption('#s-sell', 'market');
    await page.fill('#s-limit', '20');
    await page.click('#scan-start');
    await h.until(async () => {
      const s = (await apiCall('/api/status')).data.scan;
      return !s.running && s.held['market>market'];
    }, 'the scan', 60000);
    await page.waitForSelector('#scan-table tbody tr');
  });
  after(async () => {
    if (browser) await browser.close();
    if (prog) await h.stop(prog.child);
    if (sim) await h.stop(sim.child);
  });

  test('a scan row\'s cart opens its contract and lists the listings to buy', async () => {
    await page.click('#scan-table tbody tr[data-index="0"] [data-role=buy-list]');
    await page.waitForSelector('#tab-contract:not([hidden])');
    await page.waitForSelector('#buy-list-table tbody tr', { timeout: 60000 });
    const rows = await page.$$eval('#buy-list-table tbody tr', (trs) => trs.map((tr) => ({ market: tr.dataset.market, id: tr.dataset.id })));
    const row = (await apiCall(`/api/scan_result?key=${encodeURIComponent('market>market')}&row=0`)).data.row;
    const inputs = row.spec.reduce((n, s) => n + Number(s.count), 0);
    assert.equal(rows.length, inputs);
    assert.ok(rows.every((r) => (r.market === 'market' || r.market === 'csfloat') && r.id), JSON.stringify(rows));
    assert.match(await page.textContent('#buy-list-total'), /^Итого: /);
    assert.match(await page.textContent('#buy-list-profit'), /^Прибыль при этих float: /);
    assert.match(await page.textContent('#buy-list-read'), /Лоты прочитаны в /);
    assert.equal(await page.isVisible('#buy-list-stale'), false);
    await page.locator('#buy-list').scrollIntoViewIfNeeded();
    await h.screenshot(page, 'buy-list-ru');

    // Each listing opens through the program on its own market.
    const before = prog.opened().length;
    await page.click('#buy-list-table tbody tr:first-child [data-role=open]');
    await h.until(() => prog.opened().length === before + 1, 'the listing opened');
    const url = prog.opened()[before];
    const first = rows[0];
    if (first.market === 'csfloat') assert.equal(url, `https://csfloat.com/item/${first.id}`);
    else assert.ok(url.startsWith('https://market.csgo.com/ru/?search=') && url.endsWith(`&id=${first.id}`), url);
    assert.deepEqual(page.errors, []);
  });

  test('the evaluation view builds the list of the shown contract, with a market\'s failure as its message', async () => {
    await h.simFault(sim, { service: 'csfloat', status: 429 });
    await page.click('#buy-list-subst');
    await page.click('#buy-list-run');
    await page.waitForSelector('#buy-list-result', { timeout: 60000 });
    await h.until(async () => (await page.$$('#buy-list [data-role=market-error]')).length > 0, 'the CSFloat message');
    assert.match(await page.textContent('#buy-list [data-role=market-error]'), /CSFloat временно ограничил запросы/);
    await h.simReset(sim);
    await page.locator('#buy-list [data-role=market-error]').scrollIntoViewIfNeeded();
    await h.screenshot(page, 'buy-list-csfloat-limit-ru');
    assert.deepEqual(page.errors, []);
  });

  test('in English the list reads in English', async () => {
    await page.click('#lang-switch button[data-lang=en]');
    await page.waitForFunction(() => window.__LANG === 'en' && !document.getElementById('app').hidden, null, { timeout: 30000 });
    await tab(page, 'scan');
    await page.waitForSelector('#scan-table tbody tr');
    await page.click('#scan-table tbody tr[data-index="1"] [data-role=buy-list]');
    await page.waitForSelector('#buy-list-table tbody tr', { timeout: 60000 });
    assert.match(await page.textContent('#buy-list-run'), /Build the purchase/);
    assert.match(await page.textContent('#buy-list-total'), /^Total: /);
    assert.match(await page.textContent('#buy-list-profit'), /^Profit at these floats: /);
    await page.locator('#buy-list').scrollIntoViewIfNeeded();
    await h.screenshot(page, 'buy-list-en');
    await page.click('#lang-switch button[data-lang=ru]');
    await page.waitForFunction(() => !window.__LANG && !document.getElementById('app').hidden, null, { timeout: 30000 });
    assert.deepEqual(page.errors, []);
  });

  test('a list read under other terms is marked stale, and one read over a minute ago warns that a lot may have sold', async () => {
    await page.click('#buy-list-run');
    await h.until(async () => !(await page.isDisabled('#buy-list-run')), 'the list');
    await page.waitForSelector('#buy-list-table tbody tr');
    assert.equal(await page.isVisible('#buy-list-stale'), false);
    assert.match(await page.textContent('#buy-list-read'), /Лоты прочитаны в /);

    const start = (await apiCall('/api/status')).data.fees;
    assert.equal((await apiCall('/api/fees', { market: 0.065 })).status, 200);
    await page.waitForSelector('#buy-list-stale', { timeout: 30000 });
    assert.match(await page.textContent('#buy-list-stale'), /Посчитано при других условиях: комиссии/);

    // Two minutes on in the page's clock: the next status redraws the list.
    await page.evaluate(() => {
      window.__realNow = Date.now;
      Date.now = () => window.__realNow() + 120000;
    });
    await h.until(async () => /какой-то мог уже продаться/.test(await page.textContent('#buy-list-read')), 'the sold warning');
    await page.locator('#buy-list-read').scrollIntoViewIfNeeded();
    await h.screenshot(page, 'buy-list-stale-ru');
    await page.evaluate(() => { Date.now = window.__realNow; });
    assert.equal((await apiCall('/api/fees', { market: start.market })).status, 200);
    await h.until(async () => !(await page.isVisible('#buy-list-stale')), 'the stale mark gone at the old fee');
    assert.deepEqual(page.errors, []);
  });

  test('the scan form searches mixes of up to three collections', async () => {
    await tab(page, 'scan');
    assert.equal(await page.inputValue('#s-mix-max'), '2');
    await page.uncheck('#s-mix');
    assert.ok(await page.isDisabled('#s-mix-max'));
    await page.check('#s-mix');
    await page.selectOption('#s-mix-max', '3');
    const before = (await apiCall('/api/status')).data.scan.held['market>market'].saved_at;
    await page.click('#scan-start');
    await h.until(async () => {
      const s = (await apiCall('/api/status')).data.scan;
      return !s.running && s.held['market>market'] && s.held['market>market'].saved_at !== before;
    }, 'the scan of wider mixes', 120000);
    const result = (await apiCall(`/api/scan_result?key=${encodeURIComponent('market>market')}`)).data;
    assert.equal(result.params.mix_max, 3);
    await h.until(async () => /смеси до 3 коллекций/.test(await page.textContent('#tab-scan')), 'the parameters line');
    await h.screenshot(page, 'scan-mix-max-ru');
    assert.deepEqual(page.errors, []);
  });
});
