// The page's clips: one hidden <video> element per player the game opens. Links to the game's
// own files (file://) are read from the page's file system into a blob; http(s) links play as
// they are. The game copies a frame out when a newer one has been shown.
"use strict";
var RingshotVideo = (function () {
  const players = new Map();  // id -> {video, state, error, number, url, canvas, ctx}
  const types = {mkv: "video/x-matroska", webm: "video/webm", mp4: "video/mp4"};

  function source(url) {
    if (!url.startsWith("file://")) return url;
    const path = url.slice("file://".length);
    const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
    const bytes = FS.readFile(path);  // throws when the file is not there
    return URL.createObjectURL(new Blob([bytes], {type: types[ext] || "application/octet-stream"}));
  }

  function open(id, url, loop) {
    const p = {video: document.createElement("video"), state: 0, error: "", number: -1, url: "", canvas: null,
               ctx: null, shown: -1};
    players.set(id, p);
    const v = p.video;
    v.muted = true;  // the game's own music plays over the promotion's clips
    v.playsInline = true;
    v.loop = loop;
    v.preload = "auto";
    v.addEventListener("canplay", () => { if (p.state === 0) p.state = 1; });
    v.addEventListener("playing", () => { p.state = 2; });
    v.addEventListener("error", () => {
      p.state = 3;
      p.error = url + ": the browser cannot play it" + (v.error && v.error.message ? " (" + v.error.message + ")" : "");
    });
    try {
      p.url = source(url);
    } catch (e) {
      p.state = 3;
      p.error = "cannot open " + url;
      return;
    }
    v.src = p.url;
    v.load();
  }

  function play(id) {
    const p = players.get(id);
    if (!p || p.state === 3) return;
    const started = p.video.play();
    if (started) started.catch((e) => { p.error = "" + e; });
  }

  function close(id) {
    const p = players.get(id);
    if (!p) return;
    p.video.pause();
    p.video.removeAttribute("src");
    p.video.load();
    if (p.url.startsWith("blob:")) URL.revokeObjectURL(p.url);
    players.delete(id);
  }

  const state = (id) => (players.has(id) ? players.get(id).state : 3);
  const error = (id) => (players.has(id) ? players.get(id).error : "no such clip");

  // The frame on show, as a number that grows with every new frame (across loops too).
  function frame(id, since) {
    const p = players.get(id);
    if (!p || p.state !== 2 || p.video.readyState < 2) return null;
    const at = p.video.currentTime;
    if (at !== p.shown) {
      p.shown = at;
      p.number++;
    }
    if (p.number <= since) return null;
    return {width: p.video.videoWidth, height: p.video.videoHeight, number: p.number};
  }

  function copy(id, into) {
    const p = players.get(id);
    const w = p.video.videoWidth, h = p.video.videoHeight;
    if (!p.canvas || p.canvas.width !== w || p.canvas.height !== h) {
      p.canvas = new OffscreenCanvas(w, h);
      p.ctx = p.canvas.getContext("2d", {willReadFrequently: true});
    }
    p.ctx.drawImage(p.video, 0, 0, w, h);
    HEAPU8.set(p.ctx.getImageData(0, 0, w, h).data, into);
  }

  return {open, play, close, state, error, frame, copy, count: () => players.size};
})();
