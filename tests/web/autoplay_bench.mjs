// The page left to its built-in player (?autoplay=1) in Chromium on a phone-sized screen, served
// by a real ringshot-server, for SECONDS: the time to the first frame, every frame's interval
// with the game's own work in it (its steps, its draw list, the list's submission to WebGL), the
// page's threads against its pool, and the memory (the wasm heap, the JavaScript heap) every 10 s.
// Prints one JSON object; each goal_ratio is <= 1 when its goal is met:
//   first frame within 2 s of navigation; 99 % of frames within 33 ms; everything downloaded
//   <= 3 MB gzipped; memory after the first minute grows by no more than 10 % to the end.
// With --trace the browser records a trace of the whole time and each frame over 33 ms is put
// down to what filled it (the game's work, a collection, another task on the page's thread, or a
// page thread left idle while the compositor and the software GL caught up); for runs of a
// minute or two, traces are large.
//
//   node autoplay_bench.mjs SERVER_BINARY WEB_DIR SECONDS [--trace]
import {spawn} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [serverBinary, webDir, secondsText, ...flags] = process.argv.slice(2);
const tracing = flags.includes("--trace");
const seconds = Number(secondsText || 600);
if (!serverBinary || !webDir || !(seconds > 0)) {
  console.error("usage: node autoplay_bench.mjs SERVER_BINARY WEB_DIR SECONDS [--trace]");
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
  // The runtime's own warnings (a blocking wait on the page's thread, a thread pool run dry).
  const warnings = {};
  page.on("console", (m) => {
    if (m.type() !== "warning" && m.type() !== "error") return;
    const text = m.text().slice(0, 120);
    warnings[text] = (warnings[text] || 0) + 1;
  });
  if (tracing) {
    await page.tracing.start({categories: ["devtools.timeline", "toplevel", "v8", "blink.user_timing",
                                           "disabled-by-default-devtools.timeline"]});
  }
  await page.goto(origin + "/?autoplay=1" + (tracing ? "&probe=1" : ""), {waitUntil: "load"});
  await page.waitForFunction(() => window.ringshotDump && window.ringshotDump() !== null &&
                                   window.ringshotTimes().firstFrame !== undefined, {timeout: 30000});
  result.firstFrameMs = await page.evaluate(() => window.ringshotTimes().firstFrame);
  // The consent question is the player's own to answer.
  await page.waitForFunction(() => window.ringshotButtons().some((b) => b.name === "ConsentYesButton"), {timeout: 30000});
  const yes = (await page.evaluate(() => window.ringshotButtons())).find((b) => b.name === "ConsentYesButton");
  await page.touchscreen.tap(yes.x, yes.y);

  // Every animation frame's interval and the game's work in it, kept in the page until the end
  // in arrays made once (an array grown frame by frame would be garbage of the bench's own).
  await page.evaluate((most) => {
    window.bench = {n: 0, interval: new Float64Array(most), step: new Float64Array(most),
                    list: new Float64Array(most), submit: new Float64Array(most)};
    let last = 0;
    const step = (t) => {
      const b = window.bench, parts = window.ringshotFrameParts();
      if (last && parts && b.n < most) {
        b.interval[b.n] = t - last;
        b.step[b.n] = parts.stepMs;
        b.list[b.n] = parts.listMs;
        b.submit[b.n] = parts.submitMs;
        b.n++;
      }
      last = t;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }, Math.ceil(seconds * 130));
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
  const b = await page.evaluate(() => {
    const b = window.bench, take = (a) => Array.from(a.subarray(0, b.n));
    return {interval: take(b.interval), step: take(b.step), list: take(b.list), submit: take(b.submit)};
  });
  const quantile = (list, q) => {
    const sorted = [...list].sort((x, y) => x - y);
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
  };
  const work = b.step.map((s, i) => s + b.list[i] + b.submit[i]);
  // The game's own share of a frame: its steps, its draw list and the list's submission, without
  // the compositor's.
  result.workP50Ms = quantile(work, 0.5);
  result.workP99Ms = quantile(work, 0.99);
  result.parts99Ms = {step: quantile(b.step, 0.99), list: quantile(b.list, 0.99), submit: quantile(b.submit, 0.99)};
  const frames = b.interval;
  result.frames = frames.length;
  result.frameP50Ms = quantile(frames, 0.5);
  result.frameP99Ms = quantile(frames, 0.99);
  const slow = frames.map((t, i) => i).filter((i) => frames[i] > 33.4);
  result.framesOver33ms = slow.length / frames.length;
  // The slow frames whose own work took half the budget or more: the game's; the rest waited on
  // something else.
  result.slowFramesWithGameWorkOver16ms = slow.filter((i) => work[i] > 16.7).length;
  result.slowFramesWorkP50Ms = slow.length ? quantile(slow.map((i) => work[i]), 0.5) : 0;
  result.threadsAtEnd = await page.evaluate(() => ({live: Object.keys(PThread.pthreads).length,
                                                    idle: PThread.unusedWorkers.length}));
  result.consoleWarnings = warnings;
  result.loadAverage = os.loadavg();
  result.cores = os.cpus().length;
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
  if (tracing) {
    const text = Buffer.from(await page.tracing.stop()).toString("utf8");
    // Kept for a look in DevTools' performance panel.
    result.trace = path.join(os.tmpdir(), "ringshot-web-trace.json");
    fs.writeFileSync(result.trace, text);
    result.slowFrameCauses = slowFrameCauses(JSON.parse(text));
  }
} finally {
  await browser.close();
  server.kill("SIGTERM");
  fs.rmSync(scratch, {recursive: true, force: true});
}
console.log(JSON.stringify(result, null, 1));

// The trace's frames are the game's own ("ringshot step" measures start one each); a frame over
// 33 ms is put down to what the page's main thread did in it.
export function slowFrameCauses(trace) {
  const events = trace.traceEvents || trace;
  // The page's main thread is the one the game's measures are on.
  const mainTid = events.find((e) => e.name === "ringshot step");
  if (!mainTid) return {error: "no frame of the game in the trace"};
  const onMain = events.filter((e) => e.pid === mainTid.pid && e.tid === mainTid.tid);
  const starts = onMain.filter((e) => e.name === "ringshot step" && (e.ph === "b" || e.ph === "R" || e.ph === "X"))
      .map((e) => e.ts).sort((x, y) => x - y);
  const spans = (names) => onMain.filter((e) => e.ph === "X" && names.includes(e.name)).map((e) => [e.ts, e.ts + (e.dur || 0), e]);
  const tasks = spans(["RunTask", "ThreadControllerImpl::RunTask"]);
  const gcs = spans(["MinorGC", "MajorGC", "V8.GCScavenger", "V8.GCFinalizeMC", "V8.GC_MC_BACKGROUND_MARKING",
                     "V8.GCIncrementalMarking", "V8.GCCompactor", "BlinkGC.AtomicPhase"]);
  const frames = onMain.filter((e) => e.ph === "X" && e.name === "FireAnimationFrame").map((e) => [e.ts, e.ts + (e.dur || 0)]);
  const measures = {};
  for (const e of onMain.filter((e) => e.cat === "blink.user_timing" && e.name.startsWith("ringshot "))) {
    // Async begin/end pairs: the begin carries the id the end closes.
    const key = e.name + "|" + (e.id || e.id2 && (e.id2.local || e.id2.global));
    if (e.ph === "b") measures[key] = {name: e.name, begin: e.ts};
    else if (e.ph === "e" && measures[key]) {
      (measures.done ||= []).push([measures[key].begin, e.ts, measures[key].name]);
      delete measures[key];
    }
  }
  const ours = measures.done || [];
  const inside = (list, a, b) => list.reduce((sum, [s, e]) => sum + Math.max(0, Math.min(e, b) - Math.max(s, a)), 0);
  const causes = {game: 0, gc: 0, otherTask: 0, idleMain: 0};
  const otherNames = {};
  let intervals = 0;
  for (let i = 1; i < starts.length; i++) {
    const a = starts[i - 1], b = starts[i];
    intervals++;
    if (b - a <= 33400) continue;
    const busy = inside(tasks.map(([s, e]) => [s, e]), a, b) / 1000;
    const game = inside(ours.map(([s, e]) => [s, e]), a, b) / 1000;
    const gc = inside(gcs.map(([s, e]) => [s, e]), a, b) / 1000;
    const raf = inside(frames, a, b) / 1000;
    let cause;
    if (game >= 16.7) cause = "game";
    else if (gc >= 5) cause = "gc";
    else if (busy - raf >= 10) {
      cause = "otherTask";
      // Named by the longest task's first child that is not the frame's own.
      let longest = null;
      for (const [s, e, ev] of tasks) if (s >= a && s < b && (!longest || e - s > longest[1] - longest[0])) longest = [s, e, ev];
      if (longest) {
        const child = onMain.find((x) => x.ph === "X" && x.ts >= longest[0] && x.ts < longest[1] && x.name !== "RunTask" &&
                                        x.name !== "ThreadControllerImpl::RunTask" && (x.dur || 0) > 2000);
        const name = child ? child.name + (child.args && child.args.data && child.args.data.functionName ?
                                           " " + child.args.data.functionName : "") : "RunTask";
        otherNames[name] = (otherNames[name] || 0) + 1;
      }
    } else cause = "idleMain";
    causes[cause]++;
  }
  return {frames: intervals, over33ms: Object.values(causes).reduce((x, y) => x + y, 0), causes, otherTasks: otherNames};
}
