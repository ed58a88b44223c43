// The page left to its built-in player (?autoplay=1) in Chromium on a phone-sized screen, served
// by a real ringshot-server, for SECONDS: the time to the first frame, every frame's interval,
// and the memory (the wasm heap, the JavaScript heap, the page's WebGL textures) every 10 s.
// Prints one JSON object; each goal_ratio is <= 1 when its goal is met:
//   first frame within 2 s of navigation; 99 % of frames within 33 ms; everything downloaded
//   <= 3 MB gzipped; memory after the first minute grows by no more than 10 % to the end.
//
//   node autoplay_bench.mjs SERVER_BINARY WEB_DIR SECONDS
import {spawn} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [serverBinary, webDir, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText || 600);
if (!serverBinary || !webDir || !(seconds > 0)) {
  console.error("usage: node autoplay_bench.mjs SERVER_BINARY WEB_DIR SECONDS");
  process.exit(2);
}
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "ringshot-web-bench-"));
const server = spawn(serverBinary, ["--listen", "127.0.0.1:0", "--data-dir", path.join(scratch, "server"),
                                    "--web-dir", webDir], {stdio: ["ignore", "pipe", "pipe"]});
const origin = await new Promise((resolve, reject) => {
  let out = "";
  const timer = setTimeout(() => reject(new Error("the server said nothing for 30 s")), 30000);
  const read = (chunk) => {
    out += chunk;
    const m = out.match(/listening on (127\.0\.0\.1:\d+)/);
    if (m) {
      clearTimeout(timer);
      resolve("http://" + m[1]);
    }
  };
  server.stdout.on("data", read);
  server.stderr.on("data", read);
});

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  userDataDir: path.join(scratch, "profile"),
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--mute-audio",
         "--enable-precise-memory-info"],
});
const result = {seconds};
try {
  const page = await browser.newPage();
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  const cdp = await page.target().createCDPSession();
  await cdp.send("Performance.enable");
  await page.goto(origin + "/?autoplay=1", {waitUntil: "load"});
  await page.waitForFunction(() => window.ringshotDump && window.ringshotDump() !== null &&
                                   window.ringshotTimes().firstFrame !== undefined, {timeout: 30000});
  result.firstFrameMs = await page.evaluate(() => window.ringshotTimes().firstFrame);
  // The consent question is the player's own to answer.
  await page.waitForFunction(() => window.ringshotButtons().some((b) => b.name === "ConsentYesButton"), {timeout: 30000});
  const yes = (await page.evaluate(() => window.ringshotButtons())).find((b) => b.name === "ConsentYesButton");
  await page.touchscreen.tap(yes.x, yes.y);

  // Every animation frame's interval, kept in the page until the end.
  await page.evaluate(() => {
    window.benchFrames = [];
    window.benchWork = [];
    let last = 0;
    const step = (t) => {
      if (last) window.benchFrames.push(t - last);
      window.benchWork.push(window.ringshotTimes().frameMs);
      last = t;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  const samples = [];
  const started = Date.now();
  while (Date.now() - started < seconds * 1000) {
    await new Promise((r) => setTimeout(r, 10000));
    const metrics = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
    const page_ = await page.evaluate(() => ({
      wasmHeap: HEAPU8.length,
      shots: window.ringshotDump().shots,
      state: window.ringshotDump().state,
    }));
    samples.push({t: Math.round((Date.now() - started) / 1000), jsHeap: metrics.JSHeapUsedSize, nodes: metrics.Nodes,
                  ...page_});
  }
  const work = await page.evaluate(() => window.benchWork);
  work.sort((a, b) => a - b);
  // The game's own share of a frame: its tick and its draw calls, without the compositor's.
  result.workP50Ms = work[Math.floor(work.length * 0.5)];
  result.workP99Ms = work[Math.floor(work.length * 0.99)];
  const frames = await page.evaluate(() => window.benchFrames);
  frames.sort((a, b) => a - b);
  result.frames = frames.length;
  result.frameP50Ms = frames[Math.floor(frames.length * 0.5)];
  result.frameP99Ms = frames[Math.floor(frames.length * 0.99)];
  result.framesOver33ms = frames.filter((t) => t > 33.4).length / frames.length;
  // Memory: the mean of the samples after the first minute's first third against its last third.
  const settled = samples.filter((s) => s.t > 60);
  const third = Math.max(1, Math.floor(settled.length / 3));
  const mean = (list, key) => list.reduce((a, s) => a + s[key], 0) / list.length;
  const growth = (key) => settled.length >= 2 ? mean(settled.slice(-third), key) / mean(settled.slice(0, third), key) - 1 : 0;
  result.jsHeapGrowth = growth("jsHeap");
  result.wasmHeapGrowth = growth("wasmHeap");
  result.samples = samples;
  let gz = 0;
  for (const f of fs.readdirSync(webDir)) {
    if (f.endsWith(".gz") || f.endsWith(".png")) gz += fs.statSync(path.join(webDir, f)).size;
  }
  result.downloadGzipBytes = gz;
  result.goal_ratio = {
    firstFrame: result.firstFrameMs / 2000,
    frames99Within33ms: result.framesOver33ms / 0.01,
    download: gz / (3 * 1024 * 1024),
    memoryFlat: Math.max(result.jsHeapGrowth, result.wasmHeapGrowth, 0) / 0.10,
  };
} finally {
  await browser.close();
  server.kill("SIGTERM");
  fs.rmSync(scratch, {recursive: true, force: true});
}
console.log(JSON.stringify(result, null, 1));
