// The web build played in a real Chromium on a phone-sized touch screen, served by a real
// ringshot-server: consent, the menu, a run played by taps to game over, and a reload that keeps
// the coins. Checks go through window.ringshotDump(), the headless runner's dump object.
//
//   node play_test.mjs SERVER_BINARY WEB_DIR OUT_DIR
// Writes OUT_DIR/menu.png, OUT_DIR/gameover.png, OUT_DIR/reload.png and prints measurements.
import {spawn} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";

const [serverBinary, webDir, outDir] = process.argv.slice(2);
if (!serverBinary || !webDir || !outDir) {
  console.error("usage: node play_test.mjs SERVER_BINARY WEB_DIR OUT_DIR");
  process.exit(2);
}
fs.mkdirSync(outDir, {recursive: true});
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "ringshot-web-"));

let failures = 0, adsClosed = 0;
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures++;
}

// The server on a free loopback port; its first lines say which.
function startServer() {
  const server = spawn(serverBinary, ["--listen", "127.0.0.1:0", "--data-dir", path.join(scratch, "server"),
                                      "--web-dir", webDir], {stdio: ["ignore", "pipe", "pipe"]});
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the server said nothing for 30 s: " + out)), 30000);
    const read = (chunk) => {
      out += chunk;
      const m = out.match(/listening on (127\.0\.0\.1:\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({server, origin: "http://" + m[1]});
      }
    };
    server.stdout.on("data", read);
    server.stderr.on("data", read);
    server.on("exit", (code) => reject(new Error("the server ended (" + code + "): " + out)));
  });
}

const dump = (page) => page.evaluate(() => window.ringshotDump());
const buttons = (page) => page.evaluate(() => window.ringshotButtons());

// Waits (bounded) until the game's dump satisfies `test`.
async function until(page, what, test, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  let last = null;
  while (Date.now() < end) {
    last = await dump(page);
    if (last && test(last)) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  const brief = last && {state: last.state, screens: last.screens, shots: last.shots, ball: last.ball,
                         countdown: last.countdown, score: last.score, loading: last.loading,
                         consent: last.consent, coins: last.coins};
  throw new Error("timed out waiting for " + what + "; last dump: " + JSON.stringify(brief));
}

// Taps the named button once it shows. An ad shown over it first is closed, as a player would.
async function tapButton(page, name, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const shown = await buttons(page);
    if (name !== "AdCloseButton" && (await dump(page)).screens.adOverlay) {
      // The ad's close button shows once the ad has played a while.
      await tapButton(page, "AdCloseButton", 40);
      adsClosed++;
      await until(page, "the ad to close", (x) => !x.screens.adOverlay, 10);
      continue;
    }
    const b = shown.find((x) => x.name === name);
    if (b) {
      await page.touchscreen.tap(b.x, b.y);
      return;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("no button " + name + " showed; visible: " + (await buttons(page)).map((b) => b.name).join(", "));
}

async function openPage(browser, origin) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => console.log("page error:", e.message));
  page.on("console", (m) => {
    if (m.type() === "error") console.log("page console:", m.text());
  });
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  return page;
}

async function loadGame(page, origin) {
  const started = Date.now();
  await page.goto(origin + "/", {waitUntil: "load"});
  await page.waitForFunction(() => window.ringshotDump && window.ringshotDump() !== null &&
                                   window.ringshotTimes().firstFrame !== undefined, {timeout: 30000});
  const firstFrame = await page.evaluate(() => window.ringshotTimes().firstFrame);
  return {firstFrameMs: firstFrame, loadWallMs: Date.now() - started};
}

const {server, origin} = await startServer();
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: path.join(scratch, "profile"),  // one profile for both loads: IndexedDB is kept
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--mute-audio"],
});
const measures = {};
try {
  // Everything the page downloads, as the server has it gzipped.
  let gz = 0;
  for (const f of fs.readdirSync(webDir)) if (f.endsWith(".gz")) gz += fs.statSync(path.join(webDir, f)).size;
  measures.downloadGzipBytes = gz;
  const headers = (await fetch(origin + "/")).headers;
  check(headers.get("cross-origin-opener-policy") === "same-origin" &&
        headers.get("cross-origin-embedder-policy") === "require-corp", "the page is served cross-origin isolated");

  let page = await openPage(browser, origin);
  Object.assign(measures, await loadGame(page, origin));
  check(await page.evaluate(() => window.crossOriginIsolated), "the page runs cross-origin isolated");

  // A new player: the consent question first.
  await tapButton(page, "ConsentYesButton");
  let d = await until(page, "the menu", (x) => x.state === "MENU" && x.screens.mainMenu && !x.loading, 40);
  check(d.consent === false, "consent answered yes");
  if (d.screens.adOverlay) {
    await tapButton(page, "AdCloseButton", 40);
    adsClosed++;
    d = await until(page, "the ad to close", (x) => !x.screens.adOverlay, 10);
  }
  await page.screenshot({path: path.join(outDir, "menu.png")});

  // Another tab in front: the game stops while its own is hidden, and goes on when shown again.
  const other = await browser.newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === "hidden", {timeout: 10000});
  const hiddenAt = (await dump(page)).frame;
  await new Promise((r) => setTimeout(r, 1000));
  const hiddenLater = (await dump(page)).frame;
  check(hiddenLater - hiddenAt <= 1, "hidden, the game stood still (" + hiddenAt + " -> " + hiddenLater + ")");
  await page.bringToFront();
  await other.close();
  await until(page, "the game to go on", (x) => x.frame > hiddenLater + 10, 10);
  check(true, "shown again, the game went on");

  // A run, by taps.
  await tapButton(page, "PlayButton");
  await tapButton(page, "EndlessButton");
  d = await until(page, "a run", (x) => x.state === "PLAYING" && x.screens.gameplay, 20);
  check(true, "the run started");
  const coinsAtStart = d.coins;

  // Frame pacing while playing, from the page's own animation frames.
  const frames = await page.evaluate(() => new Promise((resolve) => {
    const times = [];
    let last = 0;
    function step(t) {
      if (last) times.push(t - last);
      last = t;
      if (times.length < 300) requestAnimationFrame(step); else resolve(times);
    }
    requestAnimationFrame(step);
  }));
  frames.sort((a, b) => a - b);
  measures.frameIntervalMedianMs = frames[Math.floor(frames.length / 2)];
  measures.frameIntervalP99Ms = frames[Math.floor(frames.length * 0.99)];
  measures.framesOver33ms = frames.filter((t) => t > 33.4).length / frames.length;
  measures.frameWorkMs = await page.evaluate(() => window.ringshotTimes().frameMs);

  const view = page.viewport();
  let taps = 0;
  const end = Date.now() + 120000;
  const seen = [];
  let runScore = 0;
  while (Date.now() < end) {
    d = await dump(page);
    const where = d.state + (d.screens.adOverlay ? "+ad" : "") + (d.screens.gameOver ? "+gameOver" : "");
    if (seen[seen.length - 1] !== where) seen.push(where);
    if (d.state === "PLAYING") runScore = Math.max(runScore, d.score);
    // The run is over when the game leaves it: to its game-over view, or straight to the menu.
    if (d.state === "GAMEOVER" || (d.state === "MENU" && d.shots > 0)) break;
    if (d.screens.adOverlay) {
      await tapButton(page, "AdCloseButton", 40);
      adsClosed++;
      await until(page, "the ad to close", (x) => !x.screens.adOverlay, 10);
      continue;
    }
    // One tap, one shot, whenever the ball may shoot (readyToShoot is the wait before a circle).
    if (d.state === "PLAYING" && !d.ball.readyToShoot && !d.ball.moving && !d.ball.notshoot) {
      await page.touchscreen.tap(view.width / 2, view.height * 0.6);
      taps++;
    }
    await new Promise((r) => setTimeout(r, 120));
  }
  console.log("the run went " + seen.join(" -> "));
  d = await until(page, "the run's end", (x) => x.state === "GAMEOVER" || x.state === "MENU", 10);
  check(d.shots > 0 && taps > 0, "the run ended after " + taps + " taps, " + d.shots + " shots, score " + runScore);
  check(d.best >= runScore, "the best score (" + d.best + ") counts the run's " + runScore);
  await page.screenshot({path: path.join(outDir, "gameover.png")});
  const coins = d.coins, playerId = d.player.id, best = d.best;
  measures.coinsBeforeReload = coins;
  measures.coinsAtRunStart = coinsAtStart;

  // What the game wrote reaches IndexedDB on the page's own schedule: wait for two whole writes.
  const before = (await page.evaluate(() => window.ringshotStorage())).synced;
  await page.waitForFunction((n) => window.ringshotStorage().synced >= n + 2 && !window.ringshotStorage().syncing,
                             {timeout: 20000}, before);
  await page.reload({waitUntil: "load"});
  await page.waitForFunction(() => window.ringshotDump && window.ringshotDump() !== null, {timeout: 30000});
  d = await until(page, "the menu after the reload", (x) => x.state === "MENU" && x.screens.mainMenu && !x.loading, 40);
  check(d.coins === coins, "the reload kept the coins (" + coins + " -> " + d.coins + ")");
  check(d.best === best, "the reload kept the best score (" + best + " -> " + d.best + ")");
  check(d.player.id === playerId, "the reload kept the player (" + playerId + ")");
  check(!(await buttons(page)).some((b) => b.name === "ConsentYesButton"), "the reload did not ask for consent again");
  await page.screenshot({path: path.join(outDir, "reload.png")});
} catch (e) {
  console.log("FAIL " + e.message);
  failures++;
} finally {
  await browser.close();
  server.kill("SIGTERM");
  fs.rmSync(scratch, {recursive: true, force: true});
}
measures.adsClosed = adsClosed;
console.log("measurements " + JSON.stringify(measures));
process.exit(failures ? 1 : 0);
