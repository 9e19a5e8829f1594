// Opens one saved page in Debian's Chromium (headless) and reports what a
// visitor would meet: every JavaScript dialog the page opened, in order, then
// the text of the body once the page has loaded, then every script error.
// Dialogs are accepted, so a page with an alert does not hang.
//
//   node open-page.mjs FILE
//
// Output, one line each, the texts as JSON strings:
//   dialog "<message>"
//   body "<document.body.innerText>"
//   error "<message>"
// Exit status 0 when the page was loaded, 1 otherwise (reason on stderr).
import { chromium } from 'playwright-core';
import { pathToFileURL } from 'node:url';

const file = process.argv[2];
if (!file) {
  console.error('usage: node open-page.mjs FILE');
  process.exit(2);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  // The machine's network is closed: no background connections, no sandbox
  // (tests may run as root), no GPU.
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  const lines = [];
  const errors = [];
  page.on('dialog', async (dialog) => {
    lines.push('dialog ' + JSON.stringify(dialog.message()));
    await dialog.accept();
  });
  page.on('pageerror', (error) => errors.push('error ' + JSON.stringify(error.message)));
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  lines.push('body ' + JSON.stringify(await page.evaluate(() => document.body ? document.body.innerText : '')));
  process.stdout.write(lines.concat(errors).join('\n') + '\n');
} catch (e) {
  console.error(String(e));
  process.exitCode = 1;
} finally {
  await browser.close();
}
