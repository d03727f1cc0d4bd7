// The update banner in headless Chromium: the simulated update site offers
// version 1.0.1 signed with its own key, and the test build of the program
// trusts that key. A development run shows why it cannot install; the
// per-user installed build downloads the installer with its progress and
// stages, refuses a corrupted one, starts a good one with its switches and
// ends itself.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as h from './harness.mjs';
import { until } from './harness.mjs';

const text = (page, sel) => page.$eval(sel, (n) => n.textContent.trim());
const shown = (page, sel) => page.$eval(sel, (n) => !n.hidden && n.getClientRects().length > 0);

// The "installer": a script that writes down how it was started, padded by
// a comment to 600 000 bytes so that its download has a size to show.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-update-'));
const startedLog = path.join(work, 'installer-started.txt');
const installer = path.join(work, 'installer.sh');
const script = `#!/bin/sh\nprintf '%s\\n' "$@" > '${startedLog}.tmp'\nmv '${startedLog}.tmp' '${startedLog}'\n#`;
fs.writeFileSync(installer, script + 'x'.repeat(600000 - Buffer.byteLength(script) - 1) + '\n');

describe('update banner', () => {
  let sim;
  let browser;
  before(async () => {
    sim = await h.startSimulator(['--data', 'demo', '--installer', installer]);
    browser = await h.launchBrowser({ width: 1100, height: 700 });
  });
  after(async () => {
    if (browser) await browser.close();
    await h.stop(sim && sim.child);
    fs.rmSync(work, { recursive: true, force: true });
  });

  test('a development run shows the new version, its notes and size, and why it cannot install', async () => {
    const program = await h.startTestProgram(sim, { lang: 'ru' });
    try {
      const page = await h.openPage(browser, program.url);
      await page.waitForSelector('#update-banner:not([hidden])');
      assert.equal(await text(page, '.update-title'), 'Вышла новая версия 1.0.1');
      const meta = await text(page, '.update-banner .update-head .muted');
      assert.match(meta, /У тебя версия 1\.0\.0/);
      assert.match(meta, /Размер: 586 КБ/);
      assert.match(await text(page, '#update-notes'), /StatTrak™/);
      assert.equal(await page.$eval('#update-install', (b) => b.disabled), true);
      assert.equal(await text(page, '#update-why'), 'Обновление ставится только в собранную программу.');
      // The settings tab tells the version and the news.
      await page.click('nav#tabs button[data-tab=settings]');
      assert.equal(await text(page, '#update-version'), 'Версия программы: 1.0.0');
      assert.equal(await text(page, '#update-check-text'), 'Вышла новая версия 1.0.1');
      await h.screenshot(page, 'update-banner-dev');
      // "Later" puts the banner aside for the session; a check on demand brings it back.
      await page.click('#update-later');
      assert.equal(await shown(page, '#update-banner'), false);
      await page.click('#update-check');
      await page.waitForSelector('#update-banner:not([hidden])');
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      await h.stop(program.child);
    }
  });

  test('in English the banner and the reason are translated', async () => {
    const program = await h.startTestProgram(sim, { lang: 'en' });
    try {
      const page = await h.openPage(browser, program.url);
      await page.waitForSelector('#update-banner:not([hidden])');
      assert.equal(await text(page, '.update-title'), 'Version 1.0.1 is out');
      assert.equal(await text(page, '#update-install'), 'Install');
      assert.equal(await text(page, '#update-why'), 'Updates can only be installed into the packaged program.');
      await page.close();
    } finally {
      await h.stop(program.child);
    }
  });

  test('the installed build refuses a corrupted download, then shows the progress and stages and hands over to the installer', async () => {
    const program = await h.startTestProgram(sim, { lang: 'ru' }, { installed: true });
    const exited = new Promise((resolve) => program.child.once('exit', (code) => resolve(code)));
    try {
      const page = await h.openPage(browser, program.url);
      await page.waitForSelector('#update-banner:not([hidden])');
      assert.equal(await page.$eval('#update-install', (b) => b.disabled), false);
      assert.equal(await shown(page, '#update-why'), false);

      // One changed byte: the checksum fails and the install may be asked again.
      await h.simFault(sim, { service: 'update', corrupt: true, times: 1 });
      await page.click('#update-install');
      await page.waitForSelector('#update-error:not([hidden])');
      assert.equal(await text(page, '#update-error'), 'Скачанный файл повреждён (не совпала контрольная сумма). Попробуй ещё раз.');
      assert.equal(await text(page, '#update-install'), 'Попробовать снова');
      assert.equal(await page.$eval('#update-install', (b) => b.disabled), false);
      assert.equal(fs.existsSync(startedLog), false);

      // A slow site: the download shows its progress and the first stage.
      await h.simFault(sim, { service: 'update', delay: 1.5, times: 1 });
      await page.click('#update-install');
      await page.waitForSelector('#update-progress:not([hidden])');
      assert.equal(await text(page, '#update-stage'), 'Скачиваю…');
      assert.match(await text(page, '#update-progress-text'), /^Скачано 0 Б из 586 КБ$/);
      assert.equal(await page.$eval('#update-install', (b) => b.disabled), true);
      assert.equal(await shown(page, '#update-error'), false);
      await h.screenshot(page, 'update-banner-downloading');
      await until(async () => (await text(page, '#update-stage')).startsWith('Устанавливаю'), 'the install stage');
      assert.equal(await text(page, '#update-stage'), 'Устанавливаю… Программа закроется и откроется снова.');
      assert.equal(await text(page, '#update-progress-text'), 'Скачано 586 КБ из 586 КБ');
      await h.screenshot(page, 'update-banner-installing');

      // The installer runs with its four switches and the program ends by itself with code 0.
      assert.equal(await exited, 0);
      await until(() => fs.existsSync(startedLog), 'the installer to start');
      assert.deepEqual(fs.readFileSync(startedLog, 'utf8').trim().split('\n'), ['/SILENT', '/SUPPRESSMSGBOXES', '/NORESTART', '/RELAUNCH=1']);
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      await h.stop(program.child);
      fs.rmSync(program.home, { recursive: true, force: true });
    }
  });
});
