// The popup of the toolbar button: the tool band's buttons and menus for one
// tab (the active tab, or the one named in the address as "#tab=N"), drawn
// from the state the native host reports. Every choice is a command of the
// tool band, sent with the tab's address and the search box's text.
"use strict";

// The chrome namespace takes callbacks in both Firefox and Chromium.
const api = globalThis.chrome ?? globalThis.browser;
let tabId = null;
let state = null;

// Choices that change what the popup shows keep it open; the others close it.
const STAY_OPEN = new Set([32791, 32792, 32793, 32794, 32795, 32796, 32797, 32798, 32799, 30000]);

function english(id) {
  if (id === 60000) return 30000;
  if (id >= 62780 && id <= 62814) return id - 30000;
  if (id >= 40000 && id < 50000) return id - 20000;
  if (id >= 50700 && id < 50800) return id - 40000;
  return id;
}

function send(request) {
  return new Promise((resolve) => {
    api.runtime.sendMessage({ zvToolband: { ...request, tab: tabId } }, (reply) => {
      void api.runtime.lastError;
      resolve(reply || null);
    });
  });
}

async function command(id) {
  const text = document.getElementById("search") ? document.getElementById("search").value : "";
  const reply = await send({ type: "command", id, text });
  if (reply && reply.type === "state") {
    state = reply;
    draw();
  }
  if (!STAY_OPEN.has(english(id))) window.close();
}

function el(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  for (const c of children) e.append(c);
  return e;
}

function itemButton(item) {
  const b = el("button", { textContent: (item.checked ? "✓ " : "") + item.text.replace(/&(.)/g, "$1") });
  b.dataset.id = String(item.id);
  b.addEventListener("click", () => command(item.id));
  return b;
}

// A button's menu as a folding list of its items.
function menu(key, caption, disabled) {
  const items = (state.menus[key] || []).map((item) => (item.separator ? el("hr") : itemButton(item)));
  const d = el("details", {}, [el("summary", { textContent: caption }), el("div", { className: "menu" }, items)]);
  d.id = "menu-" + key;
  if (disabled) d.setAttribute("aria-disabled", "true");
  return d;
}

function plainButton(key) {
  const b = state.buttons[key];
  const e = el("button", { textContent: b.text || b.tip, title: b.tip });
  e.dataset.id = String(b.id);
  e.addEventListener("click", () => command(b.id));
  return e;
}

function draw() {
  const root = document.getElementById("toolbar");
  const b = state.buttons;
  const search = el("input", { id: "search", type: "search", placeholder: state.cue, title: b["10769"] ? b["10769"].tip : "" });
  search.setAttribute("list", "history");
  search.addEventListener("keydown", (e) => {
    if (e.key === "Enter") command(b["10770"].id);
  });
  const history = el("datalist", { id: "history" }, state.history.map((t) => el("option", { value: t })));
  root.replaceChildren(
    el("div", { className: "row" }, [plainButton("10768"), menu("203", "▾")]),
    el("div", { className: "row" }, [search, history, plainButton("10770"), menu("210", "▾")]),
    el("div", { className: "row" }, ["10771", "10772", "10773", "10774"].map(plainButton)),
    el("div", { className: "row" }, [
      menu("218", b["10775"].text), menu("219", b["10776"].text), menu("220", b["10777"].text),
    ]),
    el("div", { className: "row" }, [plainButton("10778"), plainButton("10779"), menu("209", "▾")]),
    el("div", { className: "row" }, [menu("211", state.videoCaption, !state.videoEnabled)])
  );
  document.title = state.videoCaption;
}

(async () => {
  const m = /#tab=(\d+)/.exec(location.hash);
  if (m) {
    tabId = Number(m[1]);
  } else {
    const [tab] = await api.tabs.query({ active: true, currentWindow: true });
    tabId = tab ? tab.id : null;
  }
  const reply = tabId === null ? null : await send({ type: "state" });
  if (!reply || reply.type !== "state") {
    document.getElementById("status").textContent = "Zelvo Download Manager's toolbar host is not installed.";
    return;
  }
  state = reply;
  draw();
})();
