// Drives a headless browser with the extension: opens a page that plays a
// video, waits until the toolbar button's badge counts it, opens the button's
// popup for that tab and chooses the detected video, then waits until the
// test's ZelvoDM got it. Prints one JSON line: {"badge", "caption", "item"}.
//
//   node toolband.js chromium|firefox PAGE_URL EXTENSION_DIR PROFILE_DIR MARKER
//
// Chromium loads the unpacked extension from the command line and the
// extension's questions (tab, badge) are asked in its service worker. Firefox
// gets it as a temporary add-on under a fixed internal address through its
// older remote protocol (the newer one may not open extension pages), and the
// questions are asked in the popup's own page.
"use strict";

const fs = require("fs");
const net = require("net");
const path = require("path");
const { spawn } = require("child_process");
const puppeteer = require("puppeteer-core");

const [kind, pageUrl, extDir, profileDir, marker] = process.argv.slice(2);
const FIREFOX_UUID = "5a7e0c55-3f0b-4d6e-9c1e-0b1d2e3f4a5b";
const EXTENSION_ID = "capture@zelvosoftware.example";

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

async function launchChromium() {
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
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
}

async function viaChromium(result) {
  const browser = await launchChromium();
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
  } finally {
    await browser.close().catch(() => {});
  }
}

// Firefox's older remote protocol: "LENGTH:JSON" frames; a command is
// [0, id, name, params], its answer [1, id, error, result].
class Remote {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.waiting = [];
    this.nextId = 1;
    socket.on("data", (d) => {
      this.buffer = Buffer.concat([this.buffer, d]);
      for (;;) {
        const colon = this.buffer.indexOf(":");
        if (colon < 0) return;
        const len = Number(this.buffer.subarray(0, colon).toString());
        if (this.buffer.length < colon + 1 + len) return;
        const msg = JSON.parse(this.buffer.subarray(colon + 1, colon + 1 + len).toString());
        this.buffer = this.buffer.subarray(colon + 1 + len);
        const w = this.waiting.shift();
        if (w) w(msg);
      }
    });
  }
  next() {
    return new Promise((r) => this.waiting.push(r));
  }
  async send(name, params) {
    const body = Buffer.from(JSON.stringify([0, this.nextId++, name, params || {}]));
    const answer = this.next();
    this.socket.write(`${body.length}:`);
    this.socket.write(body);
    const [, , error, value] = await answer;
    if (error) throw new Error(`${name}: ${JSON.stringify(error)}`);
    return value && value.value !== undefined ? value.value : value;
  }
  // Runs fn (an async function's text taking one argument) in the current
  // page and gives back what its promise gives.
  run(fn, arg) {
    return this.send("WebDriver:ExecuteAsyncScript", {
      script:
        "const done = arguments[arguments.length - 1];" +
        "const browser = (window.wrappedJSObject || window).browser;" +
        `(${fn})(arguments[0]).then(done, (e) => done("error: " + e));`,
      args: [arg === undefined ? null : arg],
    });
  }
}

async function viaFirefox(result) {
  fs.mkdirSync(profileDir, { recursive: true });
  const prefs = {
    "marionette.port": 0,
    "xpinstall.signatures.required": false,
    "extensions.webextensions.uuids": JSON.stringify({ [EXTENSION_ID]: FIREFOX_UUID }),
    "media.autoplay.default": 0,
    "media.autoplay.blocking_policy": 0,
    "browser.shell.checkDefaultBrowser": false,
    "datareporting.policy.dataSubmissionEnabled": false,
    "toolkit.telemetry.reportingpolicy.firstRun": false,
    "app.update.disabledForTesting": true,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": false,
    "network.captive-portal-service.enabled": false,
    "network.connectivity-service.enabled": false,
  };
  fs.writeFileSync(
    path.join(profileDir, "user.js"),
    Object.entries(prefs)
      .map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`)
      .join("")
  );
  const portFile = path.join(profileDir, "MarionetteActivePort");
  fs.rmSync(portFile, { force: true });
  const args = ["--headless", "--marionette", "-remote-allow-system-access", "--no-remote", "--profile", profileDir];
  const firefox = spawn("/usr/bin/firefox-esr", args, { stdio: ["ignore", "ignore", "inherit"] });
  let socket;
  try {
    const port = await until(() => fs.existsSync(portFile) && Number(fs.readFileSync(portFile, "utf8")), 30000);
    if (!port) throw new Error("Firefox's remote port never appeared");
    socket = net.connect(port, "127.0.0.1");
    const remote = new Remote(socket);
    await remote.next(); // the greeting
    await remote.send("WebDriver:NewSession", { capabilities: {} });
    await remote.send("Addon:Install", { path: extDir, temporary: true });
    const base = `moz-extension://${FIREFOX_UUID}/`;
    await sleep(1000);
    await remote.send("WebDriver:Navigate", { url: pageUrl });
    // An extension page is opened as the browser itself opens one.
    const openTab = async (url) => {
      const before = await remote.send("WebDriver:GetWindowHandles");
      await remote.send("Marionette:SetContext", { value: "chrome" });
      await remote.send("WebDriver:ExecuteScript", {
        script:
          "const w = Services.wm.getMostRecentWindow('navigator:browser');" +
          "w.gBrowser.selectedTab = w.gBrowser.addTab(arguments[0]," +
          " { triggeringPrincipal: Services.scriptSecurityManager.getSystemPrincipal() });",
        args: [url],
      });
      await remote.send("Marionette:SetContext", { value: "content" });
      const handle = await until(async () => {
        const now = await remote.send("WebDriver:GetWindowHandles");
        return now.find((h) => !before.includes(h));
      }, 10000);
      await remote.send("WebDriver:SwitchToWindow", { handle });
      await until(() => remote.run("async () => document.readyState === 'complete'"), 10000);
    };
    await openTab(base + "popup.html");
    const tabId = await until(
      () => remote.run("async (u) => ((await browser.tabs.query({})).find((t) => t.url === u) || {}).id", pageUrl),
      10000
    );
    result.badge = await until(
      () => remote.run("async (id) => browser.action.getBadgeText({ tabId: id })", tabId),
      30000
    );
    // The popup for that tab: a new load, as the popup reads its tab at start.
    await openTab(`${base}popup.html#tab=${tabId}`);
    const item = "#menu-211 [data-id='20000']";
    const listed = await until(() => remote.run(`async () => !!document.querySelector("${item}")`), 20000);
    if (!listed) throw new Error("the popup lists no video");
    result.caption = await remote.run(`async () => document.querySelector("#menu-211 summary").textContent`);
    result.item = await remote.run(`async () => document.querySelector("${item}").textContent`);
    await remote.run(`async () => document.querySelector("${item}").click()`);
    await until(() => fs.existsSync(marker), 30000);
    await remote.send("Marionette:Quit", { flags: ["eForceQuit"] }).catch(() => {});
  } finally {
    if (socket) socket.destroy();
    await until(() => firefox.exitCode !== null, 5000);
    if (firefox.exitCode === null) firefox.kill("SIGKILL");
  }
}

(async () => {
  const deadline = setTimeout(() => {
    console.log(JSON.stringify({ error: "timed out" }));
    process.exit(3);
  }, 120000);
  const result = {};
  try {
    await (kind === "firefox" ? viaFirefox(result) : viaChromium(result));
  } catch (e) {
    result.error = String(e && e.stack ? e.stack : e);
  } finally {
    clearTimeout(deadline);
  }
  console.log(JSON.stringify(result));
  process.exit(0);
})().catch((e) => {
  console.log(JSON.stringify({ error: String(e && e.stack ? e.stack : e) }));
  process.exit(2);
});
