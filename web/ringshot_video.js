// The page's clips: one hidden <video> element per player the game opens. Links to the game's
// own files (file://) are read from the page's file system into a blob; http(s) links play as
// they are. The game copies a frame out when a newer one has been shown.
//
// A frame's pixels are read back from the browser's decoder off the page's thread: the frame
// (WebCodecs' VideoFrame) goes to a worker of the page's own, which copies it out (copyTo waits
// on the GPU, on a software GL for milliseconds) into a buffer that goes back and forth between
// the two, never made anew. Drawing the video onto a canvas and reading it back there would wait
// so in every frame of the game. The game then takes the last frame read with a copy into its
// memory. Browsers without VideoFrame read frames the old way.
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
               ctx: null, shown: -1, id, pixels: null, spare: null, width: 0, height: 0, reading: false, closed: false};
    players.set(id, p);
    const v = p.video;
    v.muted = true;  // the game's own music plays over the promotion's clips
    v.playsInline = true;
    v.loop = loop;
    v.preload = "auto";
    v.addEventListener("canplay", () => { if (p.state === 0) p.state = 1; });
    v.addEventListener("playing", () => {
      p.state = 2;
      if (readsAside) watch(p);
    });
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
    p.closed = true;
    p.video.pause();
    p.video.removeAttribute("src");
    p.video.load();
    if (p.url.startsWith("blob:")) URL.revokeObjectURL(p.url);
    players.delete(id);
  }

  const state = (id) => (players.has(id) ? players.get(id).state : 3);
  const error = (id) => (players.has(id) ? players.get(id).error : "no such clip");

  const readsAside = typeof VideoFrame === "function" && typeof HTMLVideoElement !== "undefined" &&
      "requestVideoFrameCallback" in HTMLVideoElement.prototype;
  const reads = {aside: 0, onPage: 0, failed: 0};

  // The reader: one frame in (with the buffer to fill, when there is one of its size), its pixels
  // back in that buffer.
  const readerSource = `onmessage = (e) => {
    const {id, frame, buffer} = e.data;
    const w = frame.displayWidth, h = frame.displayHeight;
    const pixels = buffer && buffer.byteLength === w * h * 4 ? new Uint8Array(buffer) : new Uint8Array(w * h * 4);
    frame.copyTo(pixels, {format: "RGBA", rect: {x: 0, y: 0, width: w, height: h}})
        .then(() => postMessage({id, ok: true, width: w, height: h, buffer: pixels.buffer}, [pixels.buffer]))
        .catch(() => postMessage({id, ok: false, buffer: pixels.buffer}, [pixels.buffer]))
        .finally(() => frame.close());
  };`;
  let reader = null;
  function startReader() {
    if (reader) return reader;
    reader = new Worker(URL.createObjectURL(new Blob([readerSource], {type: "text/javascript"})));
    reader.onmessage = (e) => {
      const {id, ok, width, height, buffer} = e.data;
      const p = players.get(id);
      if (!p) return;  // closed meanwhile
      p.reading = false;
      if (!ok) {
        reads.failed++;
        p.spare = new Uint8Array(buffer);
        return;
      }
      p.spare = p.pixels;
      p.pixels = new Uint8Array(buffer);
      p.width = width;
      p.height = height;
      p.number++;
      reads.aside++;
    };
    return reader;
  }

  // Every frame the video presents is read into the clip's buffer, one read at a time; a frame
  // that comes while one is being read is skipped (the next one is newer anyway).
  function watch(p) {
    if (p.watching) return;
    p.watching = true;
    const next = () => {
      if (!p.closed) p.video.requestVideoFrameCallback(presented);
    };
    const presented = () => {
      if (p.closed) return;
      if (p.reading) return next();
      let frame;
      try {
        frame = new VideoFrame(p.video);
      } catch (e) {
        reads.failed++;
        return next();
      }
      // The spare buffer goes with the frame and comes back filled; the game's one stays here.
      const spare = p.spare;
      p.spare = null;
      p.reading = true;
      startReader().postMessage({id: p.id, frame, buffer: spare ? spare.buffer : null},
                                spare ? [frame, spare.buffer] : [frame]);
      next();
    };
    next();
  }

  // The newest frame there is, as a number that grows with every new frame (across loops too).
  function frame(id, since) {
    const p = players.get(id);
    if (!p || p.state !== 2) return null;
    if (readsAside && reads.failed === 0) {
      if (p.number < 0 || p.number <= since) return null;
      return {width: p.width, height: p.height, number: p.number};
    }
    if (p.video.readyState < 2) return null;
    const at = p.video.currentTime;
    if (at !== p.shown) {
      p.shown = at;
      p.number++;
    }
    if (p.number <= since) return null;
    return {width: p.video.videoWidth, height: p.video.videoHeight, number: p.number};
  }

  // The frame frame() told of, into the game's memory (width * height * 4 bytes at `into`).
  function copy(id, into) {
    const p = players.get(id);
    RingshotDraw.fresh();
    if (readsAside && reads.failed === 0 && p.pixels) {
      HEAPU8.set(p.pixels, into);
      return;
    }
    const w = p.video.videoWidth, h = p.video.videoHeight;
    if (!p.canvas || p.canvas.width !== w || p.canvas.height !== h) {
      p.canvas = new OffscreenCanvas(w, h);
      p.ctx = p.canvas.getContext("2d", {willReadFrequently: true});
    }
    p.ctx.drawImage(p.video, 0, 0, w, h);
    HEAPU8.set(p.ctx.getImageData(0, 0, w, h).data, into);
    reads.onPage++;
  }

  return {open, play, close, state, error, frame, copy, count: () => players.size, reads: () => ({...reads})};
})();
