// Drives headless Chromium with the extension: opens a page that plays a
// video, waits until the toolbar button's badge counts it, opens the button's
// popup for that tab and chooses the detected video, then waits until the
// test's ZelvoDM got it. Prints one JSON line: {"badge", "caption", "item"}.
//
//   node toolband.js PAGE_URL EXTENSION_DIR PROFILE_DIR MARKER
"use strict";

const fs = require("fs");
const puppeteer = require("puppeteer-core");

const [pageUrl, extDir, profileDir, marker] = process.argv.slice(2);

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

async function until(cond, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await cond();
    if (v || Date.now() > end) return v;
    await sleep(200);
  }
}

(async () => {
  const deadline = setTimeout(() => {
    console.log(JSON.stringify({ error: "timed out" }));
    process.exit(3);
  }, 120000);
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    userDataDir: profileDir,
    pipe: true,
    enableExtensions: [extDir],
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  const result = {};
  try {
    const target = await browser.waitForTarget(
      (t) => t.type() === "service_worker" && t.url().endsWith("/background.js"),
      { timeout: 30000 }
    );
    const worker = await target.worker();
    const extensionId = new URL(target.url()).host;
    await sleep(1000);
    const page = await browser.newPage();
    await page.goto(pageUrl, { waitUntil: "load" });
    const tabId = await until(
      () => worker.evaluate(async (u) => ((await chrome.tabs.query({})).find((t) => t.url === u) || {}).id, pageUrl),
      10000
    );
    result.badge = await until(
      () => worker.evaluate(async (id) => chrome.action.getBadgeText({ tabId: id }), tabId),
      30000
    );
    const popup = await browser.newPage();
    await popup.goto(`chrome-extension://${extensionId}/popup.html#tab=${tabId}`, { waitUntil: "load" });
    await popup.waitForSelector('#menu-211 [data-id="20000"]', { timeout: 20000 });
    result.caption = await popup.$eval("#menu-211 summary", (e) => e.textContent);
    result.item = await popup.$eval('#menu-211 [data-id="20000"]', (e) => e.textContent);
    await popup.$eval('#menu-211 [data-id="20000"]', (e) => e.click());
    await until(() => fs.existsSync(marker), 30000);
  } catch (e) {
    result.error = String(e && e.stack ? e.stack : e);
  } finally {
    clearTimeout(deadline);
    await browser.close().catch(() => {});
  }
  console.log(JSON.stringify(result));
  process.exit(0);
})().catch((e) => {
  console.log(JSON.stringify({ error: String(e && e.stack ? e.stack : e) }));
  process.exit(2);
});
