// A visitor and the operator go through the demo shop in Debian's Chromium
// (headless): browse, page, put in, change, remove, log in, order, and find
// the order in the administration area.  Any script error or alert on any
// page fails the run: an alert there is a template's runtime error.
//
//   node demo-shop.mjs BASE_URL PASSWORD_FILE SCREENSHOT_DIR
//
// PASSWORD_FILE has one "login password" pair a line (scripts/demo.sh
// writes it).  Screenshots of the key pages go to SCREENSHOT_DIR.
// Exit status 0 when every check held; each failed check is named on stderr.
import { chromium } from 'playwright-core';
import { readFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

const [base, passwordFile, shots] = process.argv.slice(2);
if (!shots) {
  console.error('usage: node demo-shop.mjs BASE_URL PASSWORD_FILE SCREENSHOT_DIR');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });
const passwords = Object.fromEntries(
  readFileSync(passwordFile, 'latin1').trim().split('\n').map((line) => line.split(' ')));

const problems = [];
function check(condition, what) {
  if (!condition) problems.push(what);
  return condition;
}

// "1.234,56 DM" -> 1234.56
function amount(text) {
  const m = /(-?[\d.]+,\d\d)/.exec(text);
  if (!m) return NaN;
  return Number(m[1].replace(/\./g, '').replace(',', '.'));
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
page.on('dialog', async (dialog) => {
  problems.push(`alert on ${page.url()}: ${dialog.message()}`);
  await dialog.accept();
});
page.on('pageerror', (error) => problems.push(`script error on ${page.url()}: ${error.message}`));
// Nothing may come from another host.
page.on('request', (request) => {
  if (!request.url().startsWith(base) && !request.url().startsWith('data:'))
    problems.push(`request to another host: ${request.url()}`);
});

async function shot(name) {
  await page.screenshot({ path: join(shots, name + '.png'), fullPage: true });
}
async function text(selector) {
  return (await page.locator(selector).first().innerText()).trim();
}

try {
  // The start page: category tree, departments, featured products.
  await page.goto(base + '/', { waitUntil: 'load' });
  check((await page.title()).includes('Quarn-Demoshop'), 'start page title');
  check(await page.locator('meta[name="referrer"][content="no-referrer"]').count() === 1, 'referrer policy on the start page');
  check(await page.locator('aside.tree >> text=Romane').count() === 1, 'category tree lists Romane');
  check(await page.locator('h3 >> text=Bücher').count() === 1, 'department Bücher (umlaut) on the start page');
  await shot('1-start');

  // A category, paged forward and back.
  await page.locator('aside.tree a', { hasText: 'Romane' }).click();
  check((await text('h1')) === 'Romane', 'category page heading');
  const firstOnPage1 = await text('#products h3');
  check(await page.locator('#products li.card').count() === 8, 'eight products on a category page');
  await shot('2-category');
  await page.locator('a', { hasText: 'Nächste Seite' }).click();
  const firstOnPage2 = await text('#products h3');
  check(firstOnPage2 !== firstOnPage1, 'the next page shows other products');
  await page.locator('a', { hasText: 'Vorherige Seite' }).click();
  check((await text('#products h3')) === firstOnPage1, 'the previous page shows the first products again');

  // A product at its minimum offers no put-in link.
  await page.locator('#products a', { hasText: 'Der Uhrmacher von Görlitz' }).click();
  check((await text('#stock')).includes('nicht lieferbar'), 'stock state of a product at its minimum');
  check(await page.locator('a', { hasText: 'In den Warenkorb' }).count() === 0, 'no put-in link at the minimum');
  await page.goBack();

  // A product page: price for the visitor, stock, put-in link.
  await page.locator('#products a', { hasText: 'Die Blätter fallen leise' }).click();
  check((await text('h1')) === 'Die Blätter fallen leise', 'product page heading');
  const visitorPrice = amount(await text('#price'));
  check(Math.abs(visitorPrice - 21.19) < 0.001, `visitor price 21,19 (19,80 + 7 %), got ${visitorPrice}`);
  check((await text('#stock')).includes('Auf Lager'), 'stock state on the product page');
  await shot('3-product');
  await page.locator('a', { hasText: 'In den Warenkorb' }).click();
  check(await page.locator('#added').count() === 1, 'first product put in');

  // A second product, from the category page.
  await page.locator('a', { hasText: 'Weiter einkaufen' }).click();
  await page.locator('#products li.card', { hasText: 'Schatten über Lübeck' }).locator('a', { hasText: 'In den Warenkorb' }).click();
  check(await page.locator('#added').count() === 1, 'second product put in');

  // The basket: change a quantity, remove a row.
  await page.locator('a', { hasText: 'Zum Warenkorb' }).click();
  check(await page.locator('#basket tbody tr').count() === 2, 'two rows in the basket');
  const row = page.locator('#basket tbody tr', { hasText: 'Die Blätter fallen leise' });
  await row.locator('input[name="QTY"]').fill('3');
  await row.locator('button', { hasText: 'Ändern' }).click();
  const changed = page.locator('#basket tbody tr', { hasText: 'Die Blätter fallen leise' });
  check((await changed.locator('input[name="QTY"]').inputValue()) === '3', 'quantity changed to 3');
  check(Math.abs(amount(await changed.locator('td.num').last().innerText()) - 63.57) < 0.001, 'row sum 3 x 21,19');
  await page.locator('#basket tbody tr', { hasText: 'Schatten über Lübeck' }).locator('button', { hasText: 'Entfernen' }).click();
  check(await page.locator('#basket tbody tr').count() === 1, 'one row left after removing');
  const visitorTotal = amount(await text('#total'));
  check(Math.abs(visitorTotal - 63.57) < 0.001, `basket total 63,57, got ${visitorTotal}`);
  await shot('4-basket');

  // Logging in as the regular customer re-prices the basket (10 % off).
  await page.locator('header nav a', { hasText: 'Anmelden' }).click();
  await page.locator('input[name="LOGINNAME"]').fill('kunde');
  await page.locator('input[name="LOGINPASSWORD"]').fill(passwords.kunde);
  await page.locator('button', { hasText: 'Anmelden' }).click();
  check(await page.locator('#welcome').count() === 1, 'customer login');
  check((await text('#welcome')).includes('Jürgen Müller'), 'welcome names the customer');
  await page.locator('a', { hasText: 'Zum Warenkorb' }).click();
  const customerTotal = amount(await text('#total'));
  // 19,80 - 10 % = 17,82; + 7 % = 19,0674 -> 19,07 a unit; 3 units.
  check(Math.abs(customerTotal - 57.21) < 0.001, `customer's basket total 57,21, got ${customerTotal}`);

  // Ordering by invoice.
  await page.locator('a', { hasText: 'Zur Kasse' }).click();
  check(await page.locator('#payments a', { hasText: 'Rechnung' }).count() === 1, 'customer may pay by invoice');
  await shot('5-checkout');
  await page.locator('#payments a', { hasText: 'Rechnung' }).click();
  await page.locator('input[name="NAME"]').fill('Jürgen Müller');
  await page.locator('input[name="STREET"]').fill('Hauptstraße 1');
  await page.locator('input[name="ZIP"]').fill('12345');
  await page.locator('input[name="CITY"]').fill('Köln');
  await page.locator('button', { hasText: 'Zahlungspflichtig bestellen' }).click();
  const orderNumber = await text('#ordernumber');
  check(/^\d+$/.test(orderNumber), `order number shown, got "${orderNumber}"`);
  check(Math.abs(amount(await text('#ordertotal')) - 57.21) < 0.001, 'order total on the confirmation');
  check((await page.locator('main').innerText()).includes('Köln'), 'delivery address with umlaut on the confirmation');
  await shot('6-confirmation');
  check(amount(await text('#basketlink')) === 0, 'basket empty after ordering');

  // The operator finds the order in the administration area.
  await page.locator('footer a', { hasText: 'Verwaltung' }).click();
  await page.locator('input[name="USERNAME"]').fill('admin');
  await page.locator('input[name="PASSWORD"]').fill(passwords.admin);
  await shot('7-admin-login');
  await page.locator('form button, form input[type="submit"]').first().click();
  await page.locator('a', { hasText: 'Bestellungen' }).first().click();
  const orderRow = page.locator(`#order-${orderNumber}`);
  check(await orderRow.count() === 1, `order ${orderNumber} listed in the administration area`);
  if (await orderRow.count() === 1) {
    check(Math.abs(amount(await orderRow.locator('td.total').innerText()) - 57.21) < 0.001,
          'order total in the administration area');
    await shot('8-admin-orders');
    await orderRow.locator('a').first().click();
    check((await page.locator('#items').innerText()).includes('Die Blätter fallen leise'), 'order rows in the administration area');
    check(Math.abs(amount(await text('#order-sum')) - 57.21) < 0.001, 'order sum on the order page');
    await shot('9-admin-order');
  }
} catch (e) {
  problems.push(`stopped at ${page.url()}: ${e.message}`);
  await shot('failure').catch(() => {});
} finally {
  await browser.close();
}

for (const p of problems) console.error('FAILED: ' + p);
process.exit(problems.length ? 1 : 0);
