// Market keys in the settings, in headless Chromium against the program and
// the simulator: each key tested on entry with its result under the field,
// the quota beside it, the link to where a key is made, and the note of a
// Steam pause under the header. The keys the simulator accepts are its own;
// none of them may ever be on screen.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';
import { until } from './harness.mjs';

// Letters and digits no status field or number can hold by chance (a bare
// number turned up inside a count or a time in the status).
const SECRET = 'Qz7731xK';
const GOOD = {
  skinstrack: 'sk-good-' + SECRET,
  cs2cap: 'cc-good-' + SECRET,
  market: 'mk-good-' + SECRET,
  csfloat: 'cf-good-' + SECRET,
};
const SIM = { skinstrack: 'skinstrack', cs2cap: 'cs2cap', market: 'market_api', csfloat: 'csfloat' };
// A refusal worded for the field it appears under.
const REFUSED = Object.fromEntries([['skinstrack', 'Skinstrack'], ['cs2cap', 'CS2Cap'], ['market', 'Market.CSGO'], ['csfloat', 'CSFloat']]
  .map(([id, name]) => [id, `${name} не принял ключ. Он остался в поле: исправь его и нажми «Проверить и сохранить».`]));
const NO_ANSWER = {
  skinstrack: 'Нет связи со Skinstrack: ',
  cs2cap: 'Нет связи с CS2Cap: ',
  market: 'Нет связи с Market.CSGO: ',
  csfloat: 'Нет связи с CSFloat: ',
};

describe('market keys in the settings', () => {
  let sim, prog, browser, page;
  const status = async () => (await h.api(prog.url, '/api/status')).data;
  const stored = () => JSON.parse(fs.readFileSync(path.join(prog.dataDir, 'settings.json'), 'utf8'));

  before(async () => {
    sim = await h.startSimulator(['--skinstrack-key', GOOD.skinstrack, '--cs2cap-key', GOOD.cs2cap,
      '--market-key', GOOD.market, '--csfloat-key', GOOD.csfloat]);
    prog = await h.startProgram(sim, { lang: 'ru', onboarded: true });
    browser = await h.launchBrowser();
    page = await h.openPage(browser, prog.url);
    await page.waitForSelector('#app:not([hidden])', { timeout: 30000 });
    await page.click('nav#tabs button[data-tab=settings]');
    await page.waitForSelector('#tab-settings:not([hidden])');
  });
  after(async () => {
    if (browser) await browser.close();
    if (prog) await h.stop(prog.child);
    if (sim) await h.stop(sim.child);
  });

  // Types a key, sends it and waits for the result under the field. A key
  // the program kept leaves the field; a refused one stays there, masked,
  // and the show button reveals it and masks it again.
  async function enter(id, key, { refused = false } = {}) {
    await page.fill(`#key-${id}`, key);
    await page.click(`#key-${id}-save`);
    await until(async () => !(await page.isDisabled(`#key-${id}-save`)), `${id}: the test's end`, 60000);
    if (!refused) {
      assert.equal(await page.inputValue(`#key-${id}`), '', 'the field keeps nothing the program kept');
    } else {
      assert.equal(await page.inputValue(`#key-${id}`), key, 'the refused key stays to be mended');
      assert.equal(await page.getAttribute(`#key-${id}`, 'type'), 'password');
      await page.click(`#key-${id}-show`);
      assert.equal(await page.getAttribute(`#key-${id}`, 'type'), 'text');
      assert.equal(await page.textContent(`#key-${id}-show`), 'Скрыть');
      await page.click(`#key-${id}-show`);
      assert.equal(await page.getAttribute(`#key-${id}`, 'type'), 'password');
    }
    return (await page.textContent(`#key-${id}-note`)).trim();
  }

  for (const id of ['skinstrack', 'cs2cap', 'market', 'csfloat']) {
    test(`${id}: accepted, refused with the old key kept, and a test without an answer`, async () => {
      assert.equal((await page.textContent(`#key-${id}-state`)).trim(), 'Ключ не задан.');
      // A refused key without an old one: nothing is set.
      assert.equal(await enter(id, 'bad-' + SECRET, { refused: true }), REFUSED[id]);
      assert.equal((await status()).keys[id], false);

      assert.equal(await enter(id, '  ' + GOOD[id] + ' '), 'Ключ проверен и сохранён.');
      assert.equal((await status()).keys[id], true);
      assert.equal(stored()[id + '_key'], GOOD[id], 'stored trimmed');
      await until(async () => (await page.textContent(`#key-${id}-state`)).startsWith('Ключ задан.'), `${id}: the state`);
      if (id === 'cs2cap') assert.match(await page.textContent('#key-cs2cap-state'), /Осталось запросов: 999 из 1\s000\. Лимит обновится \d\d\.\d\d\.\d{4}\. Тариф: free\./);
      if (id === 'skinstrack') assert.match(await page.textContent('#key-skinstrack-state'), /Скачиваний в этом месяце: 1 из 50\./);
      assert.ok(await page.isVisible(`#key-${id}-clear`), 'a set key can be removed');

      assert.equal(await enter(id, 'bad-again-' + SECRET, { refused: true }), `${REFUSED[id]} Оставлен прежний ключ.`);
      assert.equal(stored()[id + '_key'], GOOD[id]);

      // The service does not answer: the key stays new, except Skinstrack's,
      // which comes back after any failed test.
      await h.simFault(sim, { service: SIM[id], drop: true, times: 1 });
      const note = await enter(id, 'other-' + SECRET, { refused: id === 'skinstrack' });
      if (id === 'skinstrack') {
        assert.ok(note.startsWith('Проверить ключ не удалось, он не сохранён: ' + NO_ANSWER[id]), note);
        assert.ok(note.endsWith('Оставлен прежний ключ.'), note);
        assert.equal(stored()[id + '_key'], GOOD[id]);
      } else {
        assert.ok(note.startsWith('Ключ сохранён, но проверить его сейчас не удалось: ' + NO_ANSWER[id]), note);
        assert.equal(stored()[id + '_key'], 'other-' + SECRET);
      }
      await h.simReset(sim);

      // Where the key is made: the service's site, through the program.
      const before = prog.opened().length;
      await page.click(`#key-${id}-get`);
      const site = { skinstrack: 'skinstrack.com', cs2cap: 'cs2cap.com', market: 'market.csgo.com', csfloat: 'csfloat.com' }[id];
      await until(() => prog.opened().length > before, `${id}: the link`);
      assert.equal(prog.opened().at(-1), `https://${site}/`);

      // No key the program holds is ever on screen or in what the page reads
      // (a refused one the trader typed is theirs to mend: it goes first).
      await page.fill(`#key-${id}`, '');
      const seen = await page.evaluate(() => document.body.innerText + [...document.querySelectorAll('input')].map((i) => i.value).join(' '));
      assert.ok(!seen.includes(SECRET), `${id}: a key on screen`);
      assert.ok(!JSON.stringify(await status()).includes(SECRET), `${id}: a key in the status`);
    });
  }

  test('removing a key, and a screenshot of the keys', async () => {
    await page.click('#key-market-clear');
    await until(async () => (await page.textContent('#key-market-note')).trim() === 'Ключ удалён.', 'the removal');
    assert.equal((await status()).keys.market, false);
    assert.equal(stored().market_key, '');
    await page.locator('#set-keys').scrollIntoViewIfNeeded();
    await h.screenshot(page, 'settings-keys-ru-1366');
    const [w, view] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(w <= view, 'the keys fit the window');
    await page.setViewportSize({ width: 800, height: 600 });
    try {
      const [w8] = await page.evaluate(() => [document.documentElement.scrollWidth]);
      assert.ok(w8 <= 800, 'the keys fit 800 px');
      await h.screenshot(page, 'settings-keys-ru-800');
    } finally {
      await page.setViewportSize({ width: 1366, height: 768 });
    }
  });

  // The page keeps no list of its own: a service the status lists gets its
  // row, in the status's order, with its own texts, key field and site.
  test('the key rows are the services the status lists', async () => {
    const extra = { id: 'tradebay', name: 'TradeBay', field: 'tradebay_key', site: 'https://tradebay.example/',
      about: '— лоты TradeBay по float', help: 'Ключ — на сайте TradeBay.', old_key_on_any_failure: false };
    const other = await h.openPage(browser, prog.url);
    const sent = [];
    try {
      await other.route('**/api/status', async (route) => {
        const res = await route.fetch();
        const body = await res.json();
        if (body.key_services) body.key_services.push(extra);
        if (body.keys) body.keys.tradebay = false;
        await route.fulfill({ response: res, json: body });
      });
      await other.route('**/api/settings', async (route) => {
        sent.push(route.request().postDataJSON());
        await route.fulfill({ json: { ok: true, errors: [], steam_live_items: 0 } });
      });
      await other.reload();
      await other.waitForSelector('#app:not([hidden])', { timeout: 30000 });
      await other.click('nav#tabs button[data-tab=settings]');
      const rows = await other.$$eval('#set-keys .key-row', (r) => r.map((x) => x.dataset.service));
      assert.deepEqual(rows, ['skinstrack', 'cs2cap', 'market', 'csfloat', 'tradebay']);
      const row = '#set-keys .key-row[data-service=tradebay]';
      assert.equal((await other.textContent(`${row} .key-head`)).trim(), 'TradeBay — лоты TradeBay по float');
      assert.equal(await other.getAttribute('#key-tradebay', 'aria-label'), 'Ключ TradeBay');
      await until(async () => (await other.textContent('#key-tradebay-state')).trim() === 'Ключ не задан.', 'the state');
      assert.match(await other.textContent(`${row} .key-state`), /Ключ — на сайте TradeBay\./);
      await other.fill('#key-tradebay', ' tb-key ');
      await other.click('#key-tradebay-save');
      await until(async () => (await other.textContent('#key-tradebay-note')).trim() === 'Ключ проверен и сохранён.', 'the save');
      assert.deepEqual(sent, [{ tradebay_key: 'tb-key' }]);
      // The program knows no such service, so it opens no site for it.
      await other.click('#key-tradebay-get');
      await until(async () => (await other.textContent('#key-tradebay-note')).trim() === 'Эту ссылку открыть нельзя', 'the refusal');
      assert.deepEqual(other.errors, [], 'no script errors');
    } finally {
      await other.close();
    }
  });

  test('a Steam pause shows its note under the header while it lasts', async () => {
    // The status as the program sends it, with the note of a pause in it.
    let note = 'Steam попросил подождать, продолжу через 1 мин';
    await page.route('**/api/status', async (route) => {
      const res = await route.fetch();
      const body = await res.json();
      body.verify.wait_note = note;
      await route.fulfill({ response: res, json: body });
    });
    try {
      const shown = '#notices [data-key="steam-wait"]';
      await page.waitForSelector(shown);
      assert.match(await page.textContent(shown), /продолжу через 1 мин/);
      note = 'Steam попросил подождать, продолжу через 2 мин';
      await until(async () => /через 2 мин/.test((await page.textContent(shown)) || ''), 'the longer pause');
      assert.equal(await page.locator(shown).count(), 1, 'one note at a time');
      await h.screenshot(page, 'steam-wait-ru');
      note = null;
      await until(async () => (await page.locator(shown).count()) === 0, 'the note leaves');
    } finally {
      await page.unroute('**/api/status');
    }
    assert.deepEqual(page.errors, [], 'no script errors');
  });
});
