// Drives one headless browser with the capture extension: opens a page, clicks
// its download link, waits for the outcome the test expects, closes the browser
// and prints what is left as one JSON line: {"files": [...names in the
// download folder...]}.
//
//   node capture.js chromium|firefox PAGE_URL EXTENSION_DIR PROFILE_DIR DOWNLOAD_DIR taken|kept MARKER FILE
//
// taken: waits until MARKER exists (the test's ZelvoDM got the download) and
// FILE is no longer in the download folder; kept: until FILE is there whole.
// Every wait is bounded; what is found then is printed either way.
//
// Chromium loads the unpacked extension from the command line; Firefox gets it
// as a temporary add-on through the remote protocol.
"use strict";

const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [kind, pageUrl, extDir, profileDir, downloadDir, expect, marker, fileName] = process.argv.slice(2);

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

async function until(cond, ms) {
  const end = Date.now() + ms;
  while (!cond() && Date.now() < end) await sleep(100);
  return cond();
}

const target = () => path.join(downloadDir, fileName || "");
const settled = {
  taken: () => fs.existsSync(marker) && !fs.existsSync(target()),
  // A finished download: the file, and no partial file beside it.
  kept: () => fs.existsSync(target()) && fs.readdirSync(downloadDir).length === 1,
};

async function launchChromium() {
  const prefsDir = path.join(profileDir, "Default");
  fs.mkdirSync(prefsDir, { recursive: true });
  fs.writeFileSync(
    path.join(prefsDir, "Preferences"),
    JSON.stringify({ download: { default_directory: downloadDir, prompt_for_download: false, directory_upgrade: true } })
  );
  return puppeteer.launch({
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
    ],
  });
}

async function launchFirefox() {
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: "/usr/bin/firefox-esr",
    headless: true,
    userDataDir: profileDir,
    extraPrefsFirefox: {
      "browser.download.dir": downloadDir,
      "browser.download.folderList": 2,
      "browser.download.useDownloadDir": true,
      "browser.download.always_ask_before_handling_new_types": false,
      "browser.download.start_downloads_in_tmp_dir": false,
      "browser.helperApps.neverAsk.saveToDisk": "application/zip,application/octet-stream",
      "browser.download.panel.shown": true,
      "xpinstall.signatures.required": false,
      "extensions.webextensions.remote": true,
    },
  });
  await browser.installExtension(extDir);
  return browser;
}

(async () => {
  const deadline = setTimeout(() => {
    console.log(JSON.stringify({ error: "timed out" }));
    process.exit(3);
  }, 120000);
  const browser = kind === "firefox" ? await launchFirefox() : await launchChromium();
  try {
    // The extension's background needs a moment to register its listeners.
    await sleep(1500);
    const page = await browser.newPage();
    await page.goto(pageUrl, { waitUntil: "load" });
    await page.click("a#download");
    const done = settled[expect] || (() => false);
    await until(done, 60000);
    // Let the browser finish what it does with the download (cancel, erase).
    await sleep(1000);
  } finally {
    clearTimeout(deadline);
    await browser.close().catch(() => {});
  }
  // Read once the browser is gone: a cancelled download's partial file goes with it.
  const files = fs.readdirSync(downloadDir).sort();
  console.log(JSON.stringify({ files }));
  // A program the host started (the real ZelvoDM) may still hold the
  // browser's standard error, which would keep this script waiting.
  process.exit(0);
})().catch((e) => {
  console.log(JSON.stringify({ error: String(e && e.stack ? e.stack : e) }));
  process.exit(2);
});
