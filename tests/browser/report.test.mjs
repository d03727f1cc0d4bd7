// The problem report from the help tab: the program writes the ZIP beside
// its data folder, shows it in the file manager (here the stand-in opener,
// given the folder, as no file manager answers on D-Bus) and the page says
// where it is.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

describe('problem report', () => {
  let sim, program, browser;
  before(async () => {
    sim = await h.startSimulator(['--data', 'demo']);
    program = await h.startProgram(sim, { lang: 'en', market_key: 'mk-report-secret-1234' });
    browser = await h.launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    await h.stop(program && program.child);
    await h.stop(sim && sim.child);
  });

  test('one button writes the report and the page names its file', async () => {
    const page = await h.openPage(browser, program.url);
    await page.click('nav#tabs button[data-tab=help]');
    await page.waitForSelector('#tab-help:not([hidden])');
    await page.click('#report-make');
    await page.waitForFunction(() => /\.zip$/.test(document.querySelector('#report-result').textContent));
    const shown = await page.$eval('#report-result', (n) => n.textContent);
    const file = path.join(path.dirname(program.dataDir), 'Orvane — отчёт о проблеме.zip');
    assert.equal(shown, 'Report saved: ' + file);
    const zip = fs.readFileSync(file);
    assert.equal(zip.subarray(0, 2).toString(), 'PK');
    assert.equal(zip.includes(Buffer.from('mk-report-secret-1234')), false);
    assert.ok(program.opened().includes(path.dirname(file)), program.opened().join(', '));
    fs.rmSync(file);
  });
});
