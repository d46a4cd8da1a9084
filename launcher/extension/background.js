// Zelvo Download Manager capture: every download that starts in the browser is
// offered to ZelvoDM through its native host (zvcapturehost), which decides as
// ZVLauncher does (capture switch, ignored sites, extensions, the prompt). When
// ZelvoDM took it, the browser's own download is cancelled and erased; when it
// did not, the download goes on untouched.
//
// One source for Firefox and the Chromium family: `browser` where it exists
// (Firefox), else `chrome` (both give promises in this manifest version).
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const HOST = "com.zelvosoftware.zelvodm";

// Only addresses ZelvoDM can fetch; data:, blob: and file: downloads stay.
function fetchable(url) {
  return /^(https?|ftp):\/\//i.test(url || "");
}

async function cookieHeader(url) {
  try {
    const list = await api.cookies.getAll({ url });
    return list.map((c) => `${c.name}=${c.value}`).join("; ");
  } catch (e) {
    return "";
  }
}

// true when ZelvoDM took the download. A host that is missing or fails leaves
// the download with the browser.
async function offer(item) {
  const url = item.finalUrl || item.url;
  if (!fetchable(url)) return false;
  const request = { url, referrer: item.referrer || "", cookies: await cookieHeader(url) };
  try {
    const reply = await api.runtime.sendNativeMessage(HOST, request);
    return Boolean(reply && reply.taken === true);
  } catch (e) {
    console.warn("Zelvo capture: the native host did not answer:", e && e.message);
    return false;
  }
}

// Takes the browser's copy away: cancelled while it runs; a download that
// finished meanwhile loses its file. Either way it leaves the list.
async function dropBrowserDownload(id) {
  try {
    await api.downloads.cancel(id);
  } catch (e) {
    /* already finished or gone */
  }
  try {
    const [item] = await api.downloads.search({ id });
    if (item && item.state === "complete" && item.exists !== false) await api.downloads.removeFile(id);
  } catch (e) {
    /* nothing left to remove */
  }
  try {
    await api.downloads.erase({ id });
  } catch (e) {
    /* already erased */
  }
}

if (api.downloads.onDeterminingFilename) {
  // Chromium family: the download waits for a file name, so it cannot finish
  // while ZelvoDM is being asked.
  api.downloads.onDeterminingFilename.addListener((item, suggest) => {
    offer(item).then(async (taken) => {
      if (!taken) {
        suggest();
        return;
      }
      // Cancelled first, so the name given to end the wait starts no file.
      try {
        await api.downloads.cancel(item.id);
      } catch (e) {
        /* gone already */
      }
      suggest();
      await dropBrowserDownload(item.id);
    });
    return true; // suggest is called later
  });
} else {
  api.downloads.onCreated.addListener(async (item) => {
    if (await offer(item)) await dropBrowserDownload(item.id);
  });
}

// The tool band's part (toolbar button, video detection, context-menu search).
// Firefox loads it as a second background script; Chromium's service worker
// imports it here.
if (typeof importScripts === "function") importScripts("toolband.js");
