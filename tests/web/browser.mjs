// Debian's chromium, headless, for the browser build's tests. Never a
// downloaded browser: puppeteer-core only drives /usr/bin/chromium.
import puppeteer from 'puppeteer-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

// Phone and tablet viewports: a touch screen, the device's pixel ratio, portrait but for the
// last, a phone turned on its side.
export const phones = {
  '360x800': { width: 360, height: 800, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  '390x844': { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  '412x915': { width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true },
  '768x1024': { width: 768, height: 1024, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  '915x412': { width: 915, height: 412, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true, isLandscape: true },
};

// Starts chromium with a fresh profile; close() ends it and removes the profile.
export async function launch({ timeoutMs = 15000 } = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), 'ornamo-chromium-'));
  const args = [
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-quic',
    '--disable-dev-shm-usage',
    // WebGL on the CPU: headless chromium without a GPU renders it with SwiftShader.
    '--enable-unsafe-swiftshader',
    '--use-angle=swiftshader',
  ];
  // Chromium's sandbox cannot start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: chromiumPath,
      headless: true,
      userDataDir: profile,
      args,
      timeout: timeoutMs,
      protocolTimeout: timeoutMs,
    });
  } catch (e) {
    await rm(profile, { recursive: true, force: true });
    throw e;
  }
  return {
    browser,
    async close() {
      try {
        await browser.close();
      } finally {
        await rm(profile, { recursive: true, force: true });
      }
    },
  };
}

// A new tab at a phone's viewport whose console lines are collected in page.logs.
export async function phonePage(browser, phone) {
  const page = await browser.newPage();
  page.logs = [];
  page.on('console', (m) => page.logs.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => page.logs.push(`pageerror: ${e.message}`));
  await page.emulate({
    viewport: phones[phone],
    userAgent: (await browser.userAgent()).replace('Headless', '') + ' Mobile',
  });
  return page;
}
