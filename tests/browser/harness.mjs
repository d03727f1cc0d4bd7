// Starts what the browser tests need: the simulated market (orvane-sim), the
// program in headless mode on a temporary data folder pointed at it, and
// headless Chromium from the system (never a downloaded browser).
//
// ORVN_BUILD_DIR names the build folder (default: build at the top of the
// repository). Nothing here reaches the internet: the page's requests to
// any other host are refused by the test's route.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BUILD = path.resolve(ROOT, process.env.ORVN_BUILD_DIR || 'build');
export const SHOTS = path.join(ROOT, 'tests/browser/screenshots');

const children = new Set();
process.on('exit', () => {
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
});

// Starts a program and resolves once a line of its standard output matches.
function startUntil(exe, args, env, pattern, timeoutMs) {
  return new Promise((resolve, reject) => {
    const child = spawn(exe, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    children.add(child);
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${path.basename(exe)} did not start in ${timeoutMs} ms\n${out}\n${err}`));
    }, timeoutMs);
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      out += d;
      const m = pattern.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, match: m, output: () => out });
      }
    });
    child.stderr.on('data', (d) => (err += d));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${path.basename(exe)} ended with ${code}\n${out}\n${err}`));
    });
  });
}

export async function stop(child) {
  if (!child || child.exitCode !== null) return;
  const done = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  const t = setTimeout(() => child.kill('SIGKILL'), 3000);
  await done;
  clearTimeout(t);
  children.delete(child);
}

// The simulator on a free port, with its real data folder unless told
// otherwise. Resolves to {child, env, base}: env holds the ORVN_URL_* lines.
export async function startSimulator(extraArgs = []) {
  const { child, output } = await startUntil(path.join(BUILD, 'orvane-sim'), ['--port', '0', ...extraArgs], process.env, /^# ready.*$/m, 30000);
  const env = {};
  for (const m of output().matchAll(/^export (ORVN_URL_\w+)=(\S+)$/gm)) env[m[1]] = m[2];
  const base = env.ORVN_URL_SKINS.replace(/\/skins$/, '');
  return { child, env, base };
}

// A fault switch of the simulator ({"service": ..., "status"/"delay"...}).
export async function simFault(sim, fault) {
  const r = await fetch(sim.base + '/_sim/fault', { method: 'POST', body: JSON.stringify(fault) });
  if (!r.ok) throw new Error('fault switch refused: ' + (await r.text()));
}
export async function simReset(sim) {
  await fetch(sim.base + '/_sim/reset', { method: 'POST', body: '{}' });
}

// The program in headless mode on a fresh data folder. `settings` is
// written into settings.json first. Resolves to {child, url, dataDir}.
export async function startProgram(sim, settings = {}) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-page-'));
  fs.writeFileSync(path.join(dataDir, 'settings.json'), JSON.stringify(settings));
  const env = {
    ...process.env,
    ...sim.env,
    PORT: '0',
    ORVN_DATA_DIR: dataDir,
    ORVN_STATIC_DIR: path.join(ROOT, 'static'),
  };
  const { child, match } = await startUntil(path.join(BUILD, 'orvane'), ['--headless', '--no-browser'], env,
    /Готово: (http:\/\/127\.0\.0\.1:\d+)/, 30000);
  return { child, url: match[1], dataDir };
}

export function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      const p = execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
      if (p) return p;
    } catch (e) {
      /* try the next name */
    }
  }
  throw new Error('no chromium on PATH: run scripts/install-deps.sh');
}

// Chromium on a fresh profile folder, as one browser context; close() ends
// it and removes the folder.
export async function launchBrowser(viewport = { width: 980, height: 640 }) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath(), args, headless: true, viewport,
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// A page that may talk only to the program; its script errors are
// collected in page.errors.
export async function openPage(browser, url) {
  const origin = new URL(url).origin;
  const page = await browser.context.newPage();
  await page.route('**/*', (route) => (route.request().url().startsWith(origin) ? route.continue() : route.abort()));
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e && e.stack ? e.stack : e)));
  await page.goto(url);
  return page;
}

export async function api(url, pathname, body) {
  const init = body === undefined ? {} : { method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } };
  const r = await fetch(url + pathname, init);
  let data = null;
  try {
    data = await r.json();
  } catch (e) {
    data = null;
  }
  return { status: r.status, data };
}

export async function screenshot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png') });
}
