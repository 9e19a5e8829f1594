<?php
// The catalog page written in PHP, for comparing Quarn with a PHP shop on
// php-fpm.  It does the work Quarn's catalog page (templates/catalog.htm)
// does on a first visit, on a copy of the same SQLite shop: in one write
// transaction it expires idle sessions, creates a session, reads the
// visitor's customer row and tax, and lists 20 products with their prices
// and links that carry the session key: the page Quarn writes, byte for
// byte but for the session key.
$db = new SQLite3(getenv('BENCH_SHOP_DB'));
$db->busyTimeout(15000);
$db->exec('BEGIN IMMEDIATE');

$now = date('YmdHis');
$idle = date('YmdHis', time() - 20 * 60);
$expire = $db->prepare('UPDATE SESSIONS SET OLD = 1 WHERE OLD = 0 AND LASTUSAGE < :idle');
$expire->bindValue(':idle', $idle);
$expire->execute();

$id = sprintf('%010d%09d', random_int(0, 9999999999), random_int(0, 999999999));
$session = $db->prepare('INSERT INTO SESSIONS ("INDEX", ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD)
                         VALUES (:id, :now, :now, :referer, 1, :ip, :gw, 0)');
$session->bindValue(':id', $id);
$session->bindValue(':now', $now);
$session->bindValue(':referer', $_SERVER['HTTP_REFERER'] ?? '');
$session->bindValue(':ip', $_SERVER['REMOTE_ADDR'] ?? '');
$session->bindValue(':gw', $_SERVER['GATEWAY_INTERFACE'] ?? '');
$session->execute();

$customer = $db->querySingle("SELECT TAXPROFILE, DISCOUNTPROFILE FROM CUSTOMERS WHERE LOGIN = 'ANONYM'", true);
$taxq = $db->prepare('SELECT TAX FROM TAXES WHERE PROFILEID = :p AND CATEGORYID = :c');
$taxq->bindValue(':p', $customer['TAXPROFILE']);
$taxq->bindValue(':c', '10');
$tax = (float)($taxq->execute()->fetchArray(SQLITE3_NUM)[0] ?? 0);

// Links as Quarn writes them: the template's name URL-encoded, the dot too.
$page = 'http://bench/cgi-bin/quarn?HTML=' . str_replace('.', '%2E', rawurlencode('catalog.htm'));
$rows = $db->query('SELECT "INDEX", NAME, PRICE FROM CATALOG WHERE ACTIVE = 1 ORDER BY priority LIMIT 21');
header('Content-type: text/html');
echo "<!DOCTYPE html>\n<html><head><meta charset=\"iso-8859-1\"><title>Katalog</title></head>\n<body><h1>Katalog</h1>\n<ul>\n";
$n = 0;
$more = false;
while ($r = $rows->fetchArray(SQLITE3_ASSOC)) {
  if (++$n > 20) { $more = true; break; }
  $link = $page . '&ID=' . $id . '&CATEGORY=CATALOG&INDEX=' . rawurlencode($r['INDEX']);
  $price = number_format($r['PRICE'] * (1 + $tax / 100), 2, ',', '.');
  echo '<li><a href="', $link, '">', htmlspecialchars($r['NAME']), '</a> ', $price, " DM</li>\n";
}
echo "</ul>\n";
if ($more) echo '<A HREF="', $page, '&QNSI=20&ID=', $id, "&CATEGORY=CATALOG\">weiter</A>\n";
echo "</body></html>\n";
$db->exec('COMMIT');
