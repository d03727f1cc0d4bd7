// The auto-scan in the page against the program and the simulated market:
// turned on and saved, a run started now, its stage while it runs, what it
// found with the way to the result, the notice the trader's bot delivered,
// and a second run that has nothing new to say.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

const TOKEN = '123456789:sim-bot-token_Example-Key';
const CHAT = 777;

describe('auto-scan in the page', () => {
  let sim, prog, browser, page;
  const apiCall = (p, body) => h.api(prog.url, p, body);
  const auto = async () => (await apiCall('/api/status')).data.auto;
  const simCall = (p, body) =>
    fetch(sim.base + p, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
  const notices = async () => (await simCall('/_sim/messages')).filter((m) => m.chat_id === CHAT);

  before(async () => {
    sim = await h.startSimulator();
    await simCall('/_sim/telegram/write', { token: TOKEN, chat_id: CHAT, first_name: 'Trader' });
    prog = await h.startProgram(sim, { lang: 'ru', onboarded: true, tg_token: TOKEN, tg_chat_id: CHAT, notify_windows: false }, {
      // Fresh lists, so the page starts at once; no order books, so a
      // verification asks Steam at its pace.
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

  test('turned on, run now, the stage while it runs, what it found and the notice', async () => {
    await page.click('nav#tabs button[data-tab=settings]');
    await page.waitForSelector('#tab-settings:not([hidden]) #set-auto');
    assert.equal(await page.textContent('#auto-state'), 'Автопоиск ещё не запускался');
    assert.equal(await page.inputValue('#auto-key'), 'order>steam');
    assert.equal(await page.inputValue('#auto-min-roi'), '10');

    // A return the page cannot read is marked, nothing is sent.
    await page.fill('#auto-min-roi', '-5');
    await page.click('#auto-save');
    assert.equal(await page.getAttribute('#auto-min-roi', 'aria-invalid'), 'true');
    assert.equal((await auto()).on, false);

    await page.check('#auto-on');
    await page.selectOption('#auto-key', 'market>market');
    await page.selectOption('#auto-hours', '3');
    await page.fill('#auto-min-roi', '15');
    await page.click('#auto-save');
    await h.until(async () => (await auto()).on === true, 'the settings saved');
    const saved = await auto();
    assert.equal(saved.key, 'market>market');
    assert.equal(saved.hours, 3);
    assert.equal(saved.min_roi, 0.15);
    await h.screenshot(page, 'auto-settings-ru');

    // The stage while it runs (a market scan may end before the page looks).
    await page.click('#auto-now');
    await h.until(async () => /Ищу контракты|Проверяю лучшие/.test(await page.textContent('#auto-state')) || (await auto()).last_run,
      'the stage or the end');
    await h.until(async () => (await auto()).last_run !== null, 'the end of the run', 60000);
    const done = await auto();
    assert.equal(done.error, null);
    assert.ok(done.last_found > 0, 'the market has contracts to announce');
    await h.until(async () => /^Последний поиск: .+, новых контрактов: \d+$/.test(await page.textContent('#auto-state')), 'the outcome shown');
    assert.match(await page.textContent('#auto-state'), new RegExp(`новых контрактов: ${done.last_found}$`));
    assert.ok(await page.isVisible('#auto-show'));
    await h.screenshot(page, 'auto-done-ru');

    const sent = await notices();
    assert.equal(sent.length, 1);
    assert.ok(sent[0].text.startsWith(`🔎 Новые выгодные контракты: ${done.last_found}\n\n`), sent[0].text);
    assert.ok(sent[0].text.endsWith('Открой Orvane → сценарий «Market.CSGO → Market.CSGO».'), sent[0].text);
    if (done.last_found > 5) assert.ok(sent[0].text.includes(`…и ещё ${done.last_found - 5}`), sent[0].text);

    // The way to the result: the scan tab on the scenario.
    await page.click('#auto-show');
    await page.waitForSelector('#tab-scan:not([hidden]) #scan-table tbody tr');
    assert.equal(await page.inputValue('#s-buy'), 'market');
    assert.equal(await page.inputValue('#s-sell'), 'market');

    // A second run has nothing new: nothing sent, and the button stays hidden.
    await page.click('nav#tabs button[data-tab=settings]');
    const first = done.last_run;
    await page.click('#auto-now');
    await h.until(async () => (await auto()).last_run !== first && !(await auto()).running, 'the second run', 60000);
    assert.equal((await auto()).last_found, 0);
    await h.until(async () => /новых контрактов: 0$/.test(await page.textContent('#auto-state')), 'the second outcome');
    assert.equal(await page.isVisible('#auto-show'), false);
    assert.equal((await notices()).length, 1);
    assert.deepEqual(page.errors, []);
  });

  test('a run refused while a verification runs says why', async () => {
    // Bought on Steam and sold on Market.CSGO: no row is settled by the sales
    // history alone, so every row asks Steam for its order books.
    const key = 'steam>market';
    assert.equal((await apiCall('/api/scan', { buy: 'steam', sell: 'market', limit: 10 })).status, 200);
    await h.until(async () => (await apiCall('/api/status')).data.scan.held[key], 'the scan', 60000);
    await h.simFault(sim, { service: 'steam', delay: 3, path: 'itemorders' });
    assert.equal((await apiCall('/api/verify_top', { key, target: 0 })).status, 200);
    await h.until(async () => (await apiCall('/api/status')).data.verify.running, 'the verification to start', 10000);
    await page.click('#auto-now');
    await page.waitForSelector('#auto-error:not([hidden])');
    assert.equal(await page.textContent('#auto-error'), 'Сейчас уже идёт поиск или проверка. Подожди, пока закончится.');
    // The status polls (every 50 ms while the verification runs) leave it on screen.
    await page.waitForTimeout(500);
    assert.ok(await page.isVisible('#auto-error'), 'the refusal stays after the next status answers');
    assert.equal(await page.isDisabled('#auto-now'), false);
    await apiCall('/api/verify_stop', {});
    await h.simReset(sim);
    await h.until(async () => !(await apiCall('/api/status')).data.verify.running, 'the verification to stop', 15000);
  });
});
