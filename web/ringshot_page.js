// The page around the game: a portrait canvas at the device's pixel ratio, touch, mouse and keys
// handed to the game, the back gesture as its Escape, the data directory kept in IndexedDB, a
// pause while the tab is hidden, and window.ringshotDump() for tests (the headless runner's
// `dump` object).
"use strict";
var RingshotPage = (function () {
  const canvas = document.getElementById("game");
  const status = document.getElementById("status");
  const params = new URLSearchParams(location.search);
  let started = false, ended = false, backs = 0, syncing = false, syncAgain = false, synced = 0;
  const marks = {navigation: performance.timeOrigin};

  function say(text) {
    status.textContent = text;
    status.hidden = !text;
  }

  // The data directory: IndexedDB through emscripten's IDBFS, read back before the game starts.
  function mountStorage(done) {
    try {
      FS.mkdir("/data");
    } catch (e) { /* already there */ }
    FS.mount(IDBFS, {}, "/data");
    FS.syncfs(true, (err) => {
      if (err) console.warn("ringshot: the saved data could not be read:", err);
      done();
    });
  }

  function syncStorage() {
    if (!started) return;
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    FS.syncfs(false, (err) => {
      syncing = false;
      if (!err) synced++;
      if (err) console.warn("ringshot: the data could not be kept:", err);
      if (syncAgain) {
        syncAgain = false;
        syncStorage();
      }
    });
  }

  function pointer(kind, e) {
    const r = canvas.getBoundingClientRect();
    Module._ringshot_pointer(kind, e.clientX - r.left, e.clientY - r.top);
  }

  function wireInput() {
    // Pointer events cover mouse, pen and touch alike; the first pointer is the one-touch game's.
    let active = null;
    canvas.addEventListener("pointerdown", (e) => {
      if (active !== null) return;
      active = e.pointerId;
      canvas.setPointerCapture(e.pointerId);
      pointer(0, e);
      e.preventDefault();
    });
    canvas.addEventListener("pointermove", (e) => {
      if (active === null || e.pointerId === active || e.pointerType === "mouse") pointer(1, e);
    });
    const up = (e) => {
      if (e.pointerId !== active) return;
      active = null;
      pointer(2, e);
    };
    canvas.addEventListener("pointerup", up);
    canvas.addEventListener("pointercancel", up);
    canvas.addEventListener("wheel", (e) => {
      Module._ringshot_wheel(e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0);
      e.preventDefault();
    }, {passive: false});
    canvas.addEventListener("contextmenu", (e) => e.preventDefault());
    const keys = {" ": "space", Escape: "escape", Enter: "enter", Backspace: "backspace"};
    window.addEventListener("keydown", (e) => {
      if (e.repeat) return;
      // As in the window: a key by name, and what it types (a space is both).
      const name = keys[e.key];
      if (name) Module.ccall("ringshot_key", null, ["string"], [name]);
      if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey)
        Module.ccall("ringshot_text", null, ["string"], [e.key]);
      if (name || e.key.length === 1) e.preventDefault();
    });
    document.addEventListener("visibilitychange", () => {
      const visible = document.visibilityState === "visible";
      Module._ringshot_visible(visible ? 1 : 0);
      if (!visible) Module._ringshot_flush();
    });
    window.addEventListener("pagehide", () => Module._ringshot_flush());
    // The back gesture (or the browser's back button) is the game's Escape: one history entry
    // of our own is always there for it to take, until the game has ended.
    history.pushState({ringshot: true}, "");
    window.addEventListener("popstate", () => {
      if (ended) return;
      backs++;
      Module.ccall("ringshot_key", null, ["string"], ["escape"]);
      history.pushState({ringshot: true}, "");
    });
  }

  // The game closed (the player quit, or a linked account moved the record and the game starts
  // afresh): what it wrote is kept, and a tap starts it again, as reopening the app would.
  function quit() {
    ended = true;
    syncStorage();
    say("Tap to play again");
    status.style.pointerEvents = "auto";
    status.addEventListener("click", () => location.reload(), {once: true});
  }

  function start() {
    mountStorage(() => {
      RingshotDraw.init(canvas);
      wireInput();
      const seed = Number(params.get("seed") || 0);
      Module._ringshot_start(seed, params.get("dev") === "1" ? 1 : 0, params.get("autoplay") === "1" ? 1 : 0);
      started = true;
      say("");
      // What the game wrote reaches IndexedDB every few seconds as well as on leaving.
      setInterval(syncStorage, 2000);
      requestAnimationFrame(() => {
        marks.firstFrame = performance.now();
      });
    });
  }

  window.ringshotDump = function () {
    if (!started) return null;
    return JSON.parse(UTF8ToString(Module._ringshot_dump()));
  };
  // The buttons on the screen now, with their centres in CSS pixels of the page.
  window.ringshotButtons = function () {
    if (!started) return [];
    const r = canvas.getBoundingClientRect();
    return JSON.parse(UTF8ToString(Module._ringshot_buttons()))
        .map((b) => ({name: b.name, x: b.x + r.left, y: b.y + r.top}));
  };
  // Time to the first frame (ms after navigation) and the last frame's work, for measurements.
  window.ringshotTimes = function () {
    return {firstFrame: marks.firstFrame, frameMs: started ? Module._ringshot_frame_ms() : null};
  };
  // The last frame's work in parts (ms): the game's steps, the draw list, its submission to
  // WebGL; frames counts the frames drawn. Null before the first.
  window.ringshotFrameParts = function () {
    const at = started ? Module._ringshot_frame_parts() : 0;
    if (!at) return null;
    const p = HEAPF64.subarray(at >> 3, (at >> 3) + 5);
    return {stepMs: p[0], listMs: p[1], submitMs: p[2], workMs: p[3], frames: p[4]};
  };
  // How many back gestures reached the game.
  window.ringshotBacks = () => backs;
  // How many times the data directory has reached IndexedDB since the page opened.
  window.ringshotStorage = function () {
    return {synced, syncing, ended};
  };
  window.ringshotFlush = function () {
    if (!started) return Promise.resolve();
    Module._ringshot_flush();
    return new Promise((resolve) => {
      const wait = () => (syncing ? setTimeout(wait, 20) : resolve());
      setTimeout(wait, 20);
    });
  };

  return {
    mainReady: start,
    quit,
    syncStorage,
    say,
  };
})();
