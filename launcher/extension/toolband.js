// The tool band in the browser: the toolbar button's popup offers the tool
// band's buttons and menus, the button's badge counts the videos detected in
// the tab's window, and the context menu searches the selected text. The
// toolbar itself (its commands, the detected-video list shared by the tabs of
// one window, the search kinds and history) lives in the native host
// zvtoolbandhost, one model per tab; this page is its detector of videos and
// carries its navigation out.
"use strict";

(() => {
  const tb = globalThis.browser ?? globalThis.chrome;
  const BAND_HOST = "com.zelvosoftware.zelvodm.toolband";
  const SEARCH_MENU = "zv-toolband-search";

  let port = null;
  let seq = 0;
  const waiting = new Map();

  function connect() {
    if (port) return port;
    try {
      port = tb.runtime.connectNative(BAND_HOST);
    } catch (e) {
      console.warn("Zelvo toolbar: the native host cannot be started:", e && e.message);
      port = null;
      return null;
    }
    port.onMessage.addListener((msg) => {
      if (msg && msg.type === "state") {
        showBadge(msg);
        if (msg.navigate) tb.tabs.update(msg.tab, { url: msg.navigate }).catch(() => {});
      }
      const done = msg && waiting.get(msg.seq);
      if (done) {
        waiting.delete(msg.seq);
        done(msg);
      }
    });
    port.onDisconnect.addListener(() => {
      const err = tb.runtime.lastError;
      if (err) console.warn("Zelvo toolbar: the native host went away:", err.message);
      port = null;
      for (const done of waiting.values()) done(null);
      waiting.clear();
    });
    return port;
  }

  // One request to the host; its reply, or null when the host is not there.
  function ask(request) {
    return new Promise((resolve) => {
      const p = connect();
      if (!p) {
        resolve(null);
        return;
      }
      const s = ++seq;
      waiting.set(s, resolve);
      try {
        p.postMessage({ ...request, seq: s });
      } catch (e) {
        waiting.delete(s);
        resolve(null);
      }
    });
  }

  async function showBadge(state) {
    if (typeof state.tab !== "number") return;
    try {
      await tb.action.setBadgeText({ tabId: state.tab, text: state.count > 0 ? String(state.count) : "" });
      await tb.action.setTitle({ tabId: state.tab, title: state.videoCaption });
    } catch (e) {
      /* the tab is gone */
    }
  }

  async function tabFacts(tabId) {
    try {
      const tab = await tb.tabs.get(tabId);
      return { tab: tab.id, window: tab.windowId, url: tab.url || "", title: tab.title || "" };
    } catch (e) {
      return null;
    }
  }

  // --- detecting videos: answers of a video/* type in a tab's traffic ------------

  const seen = new Map(); // tab -> addresses reported for its current page

  async function reportVideo(tabId, url) {
    const facts = await tabFacts(tabId);
    if (!facts) return;
    await ask({ type: "video", tab: facts.tab, window: facts.window, title: facts.title, url });
  }

  tb.webRequest.onHeadersReceived.addListener(
    (d) => {
      if (d.tabId < 0 || !/^https?:\/\//i.test(d.url)) return;
      const type = (d.responseHeaders || []).find((h) => h.name.toLowerCase() === "content-type");
      if (!type || !/^video\//i.test((type.value || "").trim())) return;
      // A playing video asks for its address many times (ranges): one entry a page.
      let urls = seen.get(d.tabId);
      if (!urls) {
        urls = new Set();
        seen.set(d.tabId, urls);
      }
      if (urls.has(d.url)) return;
      urls.add(d.url);
      reportVideo(d.tabId, d.url);
    },
    { urls: ["<all_urls>"] },
    ["responseHeaders"]
  );

  tb.tabs.onUpdated.addListener((tabId, change) => {
    if (change.url) seen.delete(tabId);
  });
  tb.tabs.onCreated.addListener((tab) => {
    ask({ type: "tab", tab: tab.id, window: tab.windowId });
  });
  tb.tabs.onRemoved.addListener((tabId) => {
    seen.delete(tabId);
    ask({ type: "closed", tab: tabId });
  });
  tb.tabs.onActivated.addListener(async ({ tabId }) => {
    const facts = await tabFacts(tabId);
    if (facts) ask({ type: "state", tab: facts.tab, window: facts.window, url: facts.url });
  });

  async function refreshWindow(windowId, except) {
    let tabs = [];
    try {
      tabs = await tb.tabs.query({ windowId });
    } catch (e) {
      return;
    }
    for (const t of tabs) {
      if (t.id !== except) ask({ type: "state", tab: t.id, window: windowId, url: t.url || "" });
    }
  }

  // --- the popup --------------------------------------------------------------------

  tb.runtime.onMessage.addListener((msg, sender, sendResponse) => {
    if (!msg || !msg.zvToolband) return false;
    (async () => {
      const facts = await tabFacts(msg.zvToolband.tab);
      if (!facts) return null;
      const request = { ...msg.zvToolband, window: facts.window, url: facts.url };
      const reply = await ask(request);
      // A command may change the other tabs of the window too ("Clear Video
      // List"): their badges follow.
      if (request.type === "command") refreshWindow(facts.window, facts.tab);
      return reply;
    })().then(sendResponse, () => sendResponse(null));
    return true;
  });

  // --- the context menu: search the selected text -----------------------------------

  // Made again at every start of the background: removed first, so the id is free.
  Promise.resolve(tb.contextMenus.removeAll())
    .catch(() => {})
    .then(() => {
      tb.contextMenus.create({ id: SEARCH_MENU, title: "Zelvo Toolbar Search", contexts: ["selection"] }, () => {
        void tb.runtime.lastError;
      });
    });
  tb.contextMenus.onClicked.addListener(async (info, tab) => {
    if (info.menuItemId !== SEARCH_MENU || !tab) return;
    const reply = await ask({ type: "searchSelection", text: info.selectionText || "" });
    if (reply && reply.url) tb.tabs.update(tab.id, { url: reply.url }).catch(() => {});
  });
})();
