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

// Polls fn every 50 ms until it gives a true value, which it returns; fails
// after timeoutMs naming what it waited for.
export async function until(fn, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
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
// otherwise. Resolves to {child, env, base, updateKey}: env holds the
// ORVN_URL_* lines, updateKey the public key of its update manifests.
export async function startSimulator(extraArgs = []) {
  const { child, output } = await startUntil(path.join(BUILD, 'orvane-sim'), ['--port', '0', ...extraArgs], process.env, /^# ready.*$/m, 30000);
  const env = {};
  for (const m of output().matchAll(/^export (ORVN_URL_\w+)=(\S+)$/gm)) env[m[1]] = m[2];
  const base = env.ORVN_URL_SKINS.replace(/\/skins$/, '');
  const key = /^# update key: ([0-9a-f]{64})$/m.exec(output());
  return { child, env, base, updateKey: key ? key[1] : null };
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
// written into settings.json first, then `prepare(dataDir)` may put more
// files there. The browser opener the program finds
// first on its PATH is a stand-in that notes each address in a file instead
// of starting a browser; opened() reads those addresses; systemctl() the
// calls of the timers' systemctl, a stand-in too. Resolves to
// {child, url, dataDir, opened, systemctl}.
export async function startProgram(sim, settings = {}, { prepare } = {}) {
  return startHeadless(sim, settings, path.join(BUILD, 'orvane'), ['--headless', '--no-browser'], {}, prepare);
}

// The headless program built for tests, whose updater trusts the
// simulator's update key. With `installed`, it runs as the per-user
// installed build: a copy with its marker in <home>/.local/share/orvane.
// Resolves to {child, url, dataDir, home}.
export async function startTestProgram(sim, settings = {}, { installed = false } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-home-'));
  let exe = path.join(BUILD, 'orvane-test-headless');
  if (installed) {
    const dir = path.join(home, '.local/share/orvane');
    fs.mkdirSync(dir, { recursive: true });
    fs.copyFileSync(exe, path.join(dir, 'orvane-test-headless'));
    fs.chmodSync(path.join(dir, 'orvane-test-headless'), 0o755);
    fs.writeFileSync(path.join(dir, 'orvane.installed'), '');
    exe = path.join(dir, 'orvane-test-headless');
  }
  const started = await startHeadless(sim, settings, exe, ['--update-key', sim.updateKey, '--no-browser'],
    { HOME: home, XDG_DATA_HOME: '' });
  return { ...started, home };
}

async function startHeadless(sim, settings, exe, args, extraEnv, prepare) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-page-'));
  fs.writeFileSync(path.join(dataDir, 'settings.json'), JSON.stringify(settings));
  if (prepare) prepare(dataDir);
  const bin = path.join(dataDir, 'bin');
  const log = path.join(dataDir, 'opened.txt');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  // The hold-expiry timers: a systemctl that notes what it is asked, and the
  // unit files in the data folder, never in the user's own.
  const units = path.join(dataDir, 'systemctl.txt');
  fs.writeFileSync(path.join(bin, 'systemctl'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${units}'\n`, { mode: 0o755 });
  const env = {
    ...process.env,
    ...sim.env,
    PATH: bin + path.delimiter + process.env.PATH,
    PORT: '0',
    ORVN_DATA_DIR: dataDir,
    ORVN_STATIC_DIR: path.join(ROOT, 'static'),
    XDG_CONFIG_HOME: path.join(dataDir, 'config'),
    // Desktop notices have no session bus to go to.
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=' + path.join(dataDir, 'no-bus'),
    XDG_DATA_HOME: path.join(dataDir, 'share'),
    ...extraEnv,
  };
  const { child, match } = await startUntil(exe, args, env, /(?:Готово: |Ready: |已就绪：)(http:\/\/127\.0\.0\.1:\d+)/, 30000);
  const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);
  const opened = () => lines(log);
  const systemctl = () => lines(units);
  return { child, url: match[1], dataDir, opened, systemctl };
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
export async function launchBrowser(viewport = { width: 1366, height: 768 }) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath(), args, headless: true, viewport, acceptDownloads: true,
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
