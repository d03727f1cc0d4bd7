// A contract whose knives include Doppler finishes: each Doppler knife's
// phases sit folded under it, open with its button, and say where a price
// does not tell the phases apart; the best case counts the phases. And an
// outcome on a wear edge, whose mark names both wears, and its scan row's
// mark in the table.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

describe('Doppler phases and wear edges on the page', () => {
  let sim, prog, browser, page, evaluated;
  const apiCall = (p, body) => h.api(prog.url, p, body);

  before(async () => {
    sim = await h.startSimulator();
    prog = await h.startProgram(sim, { lang: 'ru', onboarded: true });
    browser = await h.launchBrowser();
    page = await h.openPage(browser, prog.url);
    await page.waitForSelector('#app:not([hidden])', { timeout: 60000 });
  });
  after(async () => {
    if (browser) await browser.close();
    if (prog) await h.stop(prog.child);
    if (sim) await h.stop(sim.child);
  });

  // The outcomes table fits its box: no mark or phase price is cut off at
  // the box's edge behind a scroll bar.
  async function fitsItsBox(p, what) {
    const [scroll, client] = await p.$eval('#outputs-table', (t) => [t.parentElement.scrollWidth, t.parentElement.clientWidth]);
    assert.ok(scroll <= client + 1, `${what}: the outcomes table is ${scroll} px wide in its ${client} px box`);
  }

  test('five Prisma 2 Covert skins show their Doppler knives with the phases folded', async () => {
    const found = (await apiCall('/api/skins?q=bullet%20queen')).data;
    const glock = found.find((s) => /Bullet Queen|Королева пуль/i.test(s.name) && s.rarity_idx === 5) || found.find((s) => s.rarity_idx === 5);
    assert.ok(glock, 'the demo has the Glock-18 | Bullet Queen');
    await page.fill('#skin-search', 'bullet queen');
    await page.waitForSelector(`.search-item[data-id="${glock.id}"]`);
    await page.click(`.search-item[data-id="${glock.id}"]`);
    assert.equal(await page.inputValue('#rows .row [data-role=count]'), '5');
    await page.fill('#rows .row [data-role=float]', '0,05');
    const [request] = await Promise.all([page.waitForRequest('**/api/evaluate'), page.click('#evaluate')]);
    evaluated = (await apiCall('/api/evaluate', JSON.parse(request.postData()))).data;
    await page.waitForSelector('#outputs-table tbody tr');

    const knives = evaluated.outputs.filter((o) => o.phases);
    assert.ok(knives.length > 0, 'the Prisma 2 knives include Doppler finishes');
    for (const k of knives) {
      const sum = k.phases.reduce((s, p) => s + p.prob, 0);
      assert.ok(Math.abs(sum - k.prob) < 1e-12, `${k.name}: the phases sum to the knife`);
    }
    // Folded: one row per phase under its knife, none of them shown.
    const rows = await page.$$eval('#outputs-table tr.phase-row', (trs) => trs.map((tr) => ({ of: tr.dataset.phaseOf, shown: !tr.hidden })));
    assert.equal(rows.length, knives.reduce((n, k) => n + k.phases.length, 0));
    assert.ok(rows.every((r) => !r.shown));
    await page.locator('#outputs-table').scrollIntoViewIfNeeded();
    await h.screenshot(page, 'phases-folded-ru');

    // Opened: the knife's phases in the data file's order, the market's
    // price marked as blind to phases.
    const knife = knives[0];
    const toggle = page.locator(`#outputs-table tr[data-name="${knife.name}"] [data-role=phases]`);
    assert.equal((await toggle.textContent()).trim(), `фазы: ${knife.phases.length}`);
    await toggle.click();
    const open = await page.$$eval(`#outputs-table tr.phase-row`, (trs, name) =>
      trs.filter((tr) => tr.dataset.phaseOf === name && !tr.hidden).map((tr) => tr.querySelector('.phase-name').textContent), knife.name);
    assert.deepEqual(open, ['Фаза 1', 'Фаза 2', 'Фаза 3', 'Фаза 4', 'Рубин', 'Сапфир', 'Чёрная жемчужина']);
    // A phase rarer than 0.1 % keeps two decimals, so it never reads as no chance.
    const chances = await page.$$eval(`#outputs-table tr.phase-row:not([hidden]) [data-field=prob]`, (n) => n.map((x) => x.textContent));
    knife.phases.forEach((p, i) => {
      const shown = Number(chances[i].replace(/[\s\u2009%]/g, '').replace(',', '.'));
      assert.ok(shown > 0, `${p.phase}: ${chances[i]} is not nil`);
      assert.ok(Math.abs(shown - p.prob * 100) <= (p.prob < 0.001 ? 0.005 : 0.05) + 1e-9, `${p.phase}: ${chances[i]}`);
    });
    const blind = await page.$$eval(`#outputs-table tr.phase-row:not([hidden]) [data-field=phase-blind]`, (n) => n.map((x) => x.textContent));
    assert.equal(blind.length, 7);
    assert.ok(blind.every((t) => t === 'цена без учёта фазы'));
    await fitsItsBox(page, 'the opened phases');
    await h.screenshot(page, 'phases-open-ru');
    // Closed again with the same button.
    await toggle.click();
    assert.equal(await page.$$eval('#outputs-table tr.phase-row:not([hidden])', (n) => n.length), 0);
    assert.deepEqual(page.errors, []);
  });

  test('an outcome on a wear edge names both wears, read whole at 1366 px, and its worse wear is the worst case', async () => {
    // Ten PP-Bizon | High Roller at 0.45: 0.45 held as a 32-bit float lies
    // below the Battle-Scarred edge, so a 0-1 outcome may come out Well-Worn.
    const skin = (await apiCall('/api/skins?q=' + encodeURIComponent('bizon high roller'))).data[0];
    assert.ok(skin, 'the demo has the PP-Bizon | High Roller');
    await page.click('#clear-rows');
    await page.fill('#skin-search', 'bizon high roller');
    await page.waitForSelector(`.search-item[data-id="${skin.id}"]`);
    await page.click(`.search-item[data-id="${skin.id}"]`);
    await page.fill('#rows .row [data-role=float]', '0,45');
    await page.fill('#rows .row [data-role=count]', '10');
    const [request] = await Promise.all([page.waitForRequest('**/api/evaluate'), page.click('#evaluate')]);
    const result = (await apiCall('/api/evaluate', JSON.parse(request.postData()))).data;
    const edged = result.outputs.filter((o) => o.edge);
    assert.ok(edged.length > 0, 'an outcome lies on the wear edge');
    await page.waitForSelector('#outputs-table [data-field=edge]');
    for (const o of edged) {
      const mark = await page.textContent(`#outputs-table tr[data-name="${o.name}"] [data-field=edge]`);
      assert.equal(mark, `на границе износа: игра может дать ${o.edge.wears[0]} или ${o.edge.wears[o.edge.wears.length - 1]}`);
    }
    await fitsItsBox(page, 'the edge mark');
    await page.locator('#outputs-table [data-field=edge]').first().scrollIntoViewIfNeeded();
    await h.screenshot(page, 'edge-mark-ru');

    // Just below 0.07 the Factory New outcome may come out Minimal Wear: the
    // worst case is that worse wear, below every outcome's own profit.
    await page.fill('#rows .row [data-role=float]', '0,06999999');
    const [again] = await Promise.all([page.waitForRequest('**/api/evaluate'), page.click('#evaluate')]);
    const low = (await apiCall('/api/evaluate', JSON.parse(again.postData()))).data;
    const edge = low.outputs.find((o) => o.edge);
    assert.ok(edge, 'an outcome on the Factory New edge');
    assert.deepEqual(edge.edge.wears, ['FN', 'MW']);
    const worse = edge.edge.worse_value - low.cost;
    assert.ok(low.outputs.every((o) => (o.value || 0) - low.cost > worse), 'the worse wear is below every outcome');
    await page.waitForSelector('#outputs-table [data-field=edge]');
    const rate = (await apiCall('/api/status')).data.fx.rate;
    await h.until(async () => {
      const t = await page.textContent('#risk [data-field=worst]');
      const n = Number(t.replace(/[\s\u202f₽$]/g, '').replace('\u2212', '-').replace(',', '.'));
      return t.includes('₽') ? Math.abs(n - worse * rate) <= 0.5 : Math.abs(n - worse) <= 0.005;
    }, 'the worst case at the worse wear');
    assert.deepEqual(page.errors, []);
  });

  test('a scan row with an outcome on a wear edge is marked in the table', async () => {
    // The demo's scan finds no such row, so the table form of its result
    // gets the program's mark on its first row.
    const p = await h.openPage(browser, prog.url);
    let marked = false;
    await p.route('**/api/scan_result?*view=table*', async (route) => {
      const reply = await route.fetch();
      const body = await reply.json();
      if (body.results && body.results.length) {
        body.results[0].edge = true;
        marked = true;
      }
      await route.fulfill({ response: reply, json: body });
    });
    await p.waitForSelector('#app:not([hidden])', { timeout: 60000 });
    await p.click('nav#tabs button[data-tab=scan]');
    await p.click('#scan-start');
    await p.waitForSelector('#scan-table tbody tr', { timeout: 60000 });
    assert.ok(marked, 'the table form was read');
    const flags = await p.$$eval('#scan-table tbody tr', (trs) => trs.map((tr) => {
      const f = tr.querySelector('[data-field=edge]');
      return f ? f.textContent : null;
    }));
    assert.equal(flags[0], 'на границе износа');
    assert.ok(flags.slice(1).every((f) => f === null), 'only the marked row');
    await h.screenshot(p, 'scan-edge-ru');
    // At 800 px the mark still lies inside the contract's cell.
    await p.setViewportSize({ width: 800, height: 600 });
    const inside = await p.$eval('#scan-table [data-field=edge]', (f) => {
      const a = f.getBoundingClientRect(), b = f.closest('td').getBoundingClientRect();
      return a.left >= b.left - 1 && a.right <= b.right + 1;
    });
    assert.ok(inside, 'the mark inside its cell at 800 px');
    await p.locator('#scan-table [data-field=edge]').scrollIntoViewIfNeeded();
    await h.screenshot(p, 'scan-edge-ru-800');
    assert.deepEqual(p.errors, []);
    await p.close();
  });
});
