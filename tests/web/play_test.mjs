// The web build played in a real Chromium on a phone-sized touch screen, served by a real
// ringshot-server, as a new player meets it: consent, the menu and its sound, a linked account, a
// run played by taps to game over, a purchase, the leaderboard shared with a player of the
// desktop game on the same server (each row's run verified by the server and replayed by the
// desktop game), the back gesture, a reload that keeps the coins, and a start with the server
// gone (the page's offline copy and the game's journal). Checks go through
// window.ringshotDump(), the headless runner's dump object.
//
//   node play_test.mjs SERVER_BINARY GAME_BINARY WEB_DIR OUT_DIR
// Writes OUT_DIR/{menu,gameover,store,leaderboard,reload,offline}.png, the runs (page.run and each
// row's kept run, WHO-Trophies.run) and prints measurements.
import {spawn, spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";

const [serverBinary, gameBinary, webDir, outDir] = process.argv.slice(2);
if (!serverBinary || !gameBinary || !webDir || !outDir) {
  console.error("usage: node play_test.mjs SERVER_BINARY GAME_BINARY WEB_DIR OUT_DIR");
  process.exit(2);
}
fs.mkdirSync(outDir, {recursive: true});
fs.rmSync(path.join(outDir, "page.log"), {force: true});
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "ringshot-web-"));

let failures = 0, adsClosed = 0;
// The server's own lines, shown when something fails.
let serverLog = "";
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures++;
}

// The server on a free loopback port (or `listen`); its first lines say which.
function startServer(listen = "127.0.0.1:0") {
  const server = spawn(serverBinary, ["--listen", listen, "--data-dir", path.join(scratch, "server"),
                                      "--web-dir", webDir], {stdio: ["ignore", "pipe", "pipe"]});
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the server said nothing for 30 s: " + out)), 30000);
    const read = (chunk) => {
      out += chunk;
      serverLog += chunk;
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

function stopServer(server) {
  return new Promise((resolve) => {
    if (server.exitCode !== null) return resolve();
    server.once("exit", () => resolve());
    server.kill("SIGTERM");
  });
}

// The desktop game, headless, on the same server: one launch of `script`; its last dump line.
function nativeLaunch(origin, who, script) {
  const r = spawnSync(gameBinary, ["--headless", "--seed", "3", "--server", origin, "--data-dir",
                                   path.join(scratch, "native-" + who), "--script", "-"],
                      {input: script, encoding: "utf8", timeout: 120000});
  if (r.status !== 0) throw new Error("the desktop game ended with " + r.status + ": " + r.stderr);
  const lines = r.stdout.trim().split("\n").filter((l) => l.startsWith("{"));
  return JSON.parse(lines[lines.length - 1]);
}

// A JSON post to the server, as the test's own client (no ticket).
async function postJson(origin, route, body) {
  const answer = await fetch(origin + route, {method: "POST", headers: {"Content-Type": "application/json"},
                                               body: JSON.stringify(body)});
  if (answer.status !== 200) throw new Error(route + " answered " + answer.status + ": " + (await answer.text()));
  return answer.json();
}

const dump = (page) => page.evaluate(() => window.ringshotDump());

// Waits until the game has taken n more steps (a loaded machine may run them late).
async function steps(page, n) {
  const from = (await dump(page)).frame;
  await until(page, n + " steps of the game", (x) => x.frame >= from + n, 20);
}

// Types on the page's keyboard, as a player on the phone's would. A step takes what was typed
// and the keys pressed since the last one, so the line reaches the field before its Enter, and
// the Enter (which may move to the next field) is taken before anything typed after it.
async function typeLine(page, text) {
  await page.keyboard.type(text, {delay: 20});
  await steps(page, 2);
  await page.keyboard.press("Enter");
  await steps(page, 2);
}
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
                         consent: last.consent, coins: last.coins,
                         balls: last.store && (last.store.cards || []).slice(0, 4),
                         board: last.leaderboard && (last.leaderboard.rows || []).map((r) => r.name + " " + r.trophies)};
  // What a player could have tapped then, and what the page took for the back gesture.
  const extra = await page.evaluate(() => ({buttons: (window.ringshotButtons() || []).map((b) => b.name),
                                            backs: window.ringshotBacks(), history: history.length}))
                          .catch((e) => ({error: String(e)}));
  await page.screenshot({path: path.join(outDir, "timeout.png")}).catch(() => {});
  throw new Error("timed out waiting for " + what + "; last dump: " + JSON.stringify(brief) +
                  "; page: " + JSON.stringify(extra));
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
  // Every line the page logs goes to OUT_DIR/page.log; its errors are shown here too.
  page.on("console", (m) => {
    fs.appendFileSync(path.join(outDir, "page.log"), m.type() + " " + m.text() + "\n");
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

let {server, origin} = await startServer();
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: path.join(scratch, "profile"),  // one profile for every load: IndexedDB is kept
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--mute-audio",
         "--autoplay-policy=user-gesture-required"],
});
const measures = {};

// A run by taps: one tap whenever the ball may shoot, until the game leaves the run.
async function playRun(page) {
  const view = page.viewport();
  let taps = 0, runScore = 0, d = null;
  const end = Date.now() + 120000;
  const seen = [];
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
    // readyToShoot is the wait before a circle; a tap then is not a shot.
    if (d.state === "PLAYING" && !d.ball.readyToShoot && !d.ball.moving && !d.ball.notshoot) {
      await page.touchscreen.tap(view.width / 2, view.height * 0.6);
      taps++;
    }
    await new Promise((r) => setTimeout(r, 120));
  }
  console.log("the run went " + seen.join(" -> "));
  d = await until(page, "the run's end", (x) => x.state === "GAMEOVER" || x.state === "MENU", 10);
  return {d, taps, runScore};
}

async function menu(page, what) {
  // The launch's interstitial is asked for once the player's data is ready, which may be after
  // the menu is up: an ad shows then or not at all.
  let d = await until(page, what, (x) => x.state === "MENU" && x.screens.mainMenu && !x.loading &&
                      (!x.ads || x.ads.startRequested), 40);
  if (d.screens.adOverlay) {
    await tapButton(page, "AdCloseButton", 40);
    adsClosed++;
    d = await until(page, "the ad to close", (x) => !x.screens.adOverlay, 10);
  }
  return d;
}

// What the game wrote reaches IndexedDB on the page's own schedule: two whole writes from now.
async function kept(page) {
  const before = (await page.evaluate(() => window.ringshotStorage())).synced;
  await page.waitForFunction((n) => window.ringshotStorage().synced >= n + 2 && !window.ringshotStorage().syncing,
                             {timeout: 20000}, before);
}

const shot = (page, name) => page.screenshot({path: path.join(outDir, name + ".png")});

try {
  // A player of the desktop game on the same server: an account linked as Ann, then a run.
  nativeLaunch(origin, "ann", "frames 3\nclick ConsentYesButton\nseconds 5\nclick SocialLinkButton\nframes 15\n" +
                              "type Ann\nkey enter\nframes 2\ntype Ann-password\nkey enter\nseconds 3\n");
  let nativeRun = "frames 3\nseconds 6\nclick PlayButton\nframes 10\nclick EndlessButton\nseconds 1\n";
  for (let i = 0; i < 40; ++i) nativeRun += "tap 270 700\nframes 6\n";  // taps out of time end the run
  const ann = nativeLaunch(origin, "ann", nativeRun + "seconds 8\ndump\n");
  check(ann.player.name === "Ann" && ann.best > 0, "the desktop player Ann scored " + ann.best + " on the server");

  // Everything the page downloads, as the server has it gzipped.
  let gz = 0;
  for (const f of fs.readdirSync(webDir)) {
    if (f.endsWith(".gz")) gz += fs.statSync(path.join(webDir, f)).size;
    if (f.endsWith(".png")) gz += fs.statSync(path.join(webDir, f)).size;
  }
  measures.downloadGzipBytes = gz;
  const answer = await fetch(origin + "/ringshot.wasm", {headers: {"Accept-Encoding": "gzip"}});
  const headers = answer.headers;
  check(headers.get("cross-origin-opener-policy") === "same-origin" &&
        headers.get("cross-origin-embedder-policy") === "require-corp", "the page is served cross-origin isolated");
  check(headers.get("content-type") === "application/wasm", "the wasm is served as application/wasm");

  let page = await openPage(browser, origin);
  // What the page fetched, as the browser saw it on the wire.
  let wireBytes = 0;
  const client = await page.target().createCDPSession();
  await client.send("Network.enable");
  client.on("Network.loadingFinished", (e) => { wireBytes += e.encodedDataLength; });
  Object.assign(measures, await loadGame(page, origin));
  check(await page.evaluate(() => window.crossOriginIsolated), "the page runs cross-origin isolated");
  const canvas = await page.evaluate(() => {
    const c = document.getElementById("game");
    return {w: c.width, h: c.height, cssW: c.clientWidth, cssH: c.clientHeight, ratio: devicePixelRatio};
  });
  check(canvas.w === Math.round(canvas.cssW * canvas.ratio) && canvas.h === Math.round(canvas.cssH * canvas.ratio),
        "the canvas draws at the device's pixel ratio (" + canvas.w + " x " + canvas.h + " at " + canvas.ratio + ")");
  const manifest = await page.evaluate(() => fetch(document.querySelector("link[rel=manifest]").href).then((r) => r.json()));
  check(manifest.display === "fullscreen" && manifest.orientation === "portrait" && manifest.icons.length === 2,
        "the manifest asks for a portrait full screen, with icons");

  // A new player: no sound before a touch (browsers forbid it), the consent question first.
  check(!(await page.evaluate(() => RingshotAudio.state().unlocked)), "no sound before the first touch");
  await tapButton(page, "ConsentYesButton");
  let d = await menu(page, "the menu");
  check(d.consent === false, "consent answered yes");
  const sound = await page.evaluate(() => RingshotAudio.state());
  check(sound.unlocked && sound.context === "running" && sound.music === "MenuMusic" && sound.clips === 5,
        "the first touch starts the sound: " + JSON.stringify(sound));
  // The promotion card plays its clip through a <video> of the page, frames shown in the game.
  d = await until(page, "the promotion's clip", (x) => x.promo.videoPlaying, 20);
  check(d.promo.iconLoaded, "the promotion card shows its clip and its icon (" + d.promo.name + ")");
  // The clip's frames are read back off the page's thread: the page's own thread never waits on
  // the decoder and the GPU for them.
  await page.waitForFunction(() => RingshotVideo.reads().aside >= 3, {timeout: 20000}).catch(() => {});
  const reads = await page.evaluate(() => RingshotVideo.reads());
  check(reads.aside >= 3 && reads.onPage === 0 && reads.failed === 0,
        "the clip's frames came to the game read off the page's thread (" + JSON.stringify(reads) + ")");
  await shot(page, "menu");

  // Another tab in front: the game stops while its own is hidden, and goes on when shown again.
  const other = await browser.newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === "hidden", {timeout: 10000});
  const hiddenAt = (await dump(page)).frame;
  await new Promise((r) => setTimeout(r, 1000));
  const hiddenLater = (await dump(page)).frame;
  check(hiddenLater - hiddenAt <= 1, "hidden, the game stood still (" + hiddenAt + " -> " + hiddenLater + ")");
  // The audio context suspends on its own schedule.
  await page.waitForFunction(() => RingshotAudio.state().context === "suspended", {timeout: 10000}).catch(() => {});
  check((await page.evaluate(() => RingshotAudio.state().context)) === "suspended", "hidden, the sound stopped");
  await page.bringToFront();
  await other.close();
  await until(page, "the game to go on", (x) => x.frame > hiddenLater + 10, 10);
  check(true, "shown again, the game went on");

  // An account of the server's own sign-in, typed on the page's keyboard: the game moves the
  // record and closes, as on the desktop; a tap starts it again.
  await tapButton(page, "SocialLinkButton");
  await until(page, "the sign-in panel", (x) => x.screens.login, 10);
  await new Promise((r) => setTimeout(r, 300));
  await typeLine(page, "Web");
  await typeLine(page, "Web-password");
  await page.waitForFunction(() => window.ringshotStorage().ended, {timeout: 30000});
  await kept(page);
  const reloaded = page.waitForNavigation({waitUntil: "load"});
  await page.touchscreen.tap(195, 422);
  await reloaded;
  await page.waitForFunction(() => window.ringshotDump && window.ringshotDump() !== null, {timeout: 30000});
  d = await menu(page, "the menu after the account was linked");
  check(d.player.name === "Web" && d.player.loggedIn, "the browser player is signed in as Web");

  // A run, by taps.
  await tapButton(page, "PlayButton");
  await tapButton(page, "EndlessButton");
  d = await until(page, "a run", (x) => x.state === "PLAYING" && x.screens.gameplay, 20);
  check(true, "the run started");
  check((await page.evaluate(() => RingshotAudio.state().music)) === "MenuMusic", "the music goes on in the run");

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
  measures.lastFrameParts = await page.evaluate(() => window.ringshotFrameParts());

  const run = await playRun(page);
  d = run.d;
  check(d.shots > 0 && run.taps > 0, "the run ended after " + run.taps + " taps, " + d.shots + " shots, score " + run.runScore);
  check(d.best >= run.runScore, "the best score (" + d.best + ") counts the run's " + run.runScore);
  // The run as the page recorded it (runs/ of its data folder): the server gets this file.
  const pageRun = await page.evaluate(() => {
    const names = FS.readdir("/data/runs").filter((f) => f.startsWith("run-") && f.endsWith(".run")).sort();
    return names.length ? FS.readFile("/data/runs/" + names[names.length - 1], {encoding: "utf8"}) : "";
  });
  fs.writeFileSync(path.join(outDir, "page.run"), pageRun);
  const runLine = (text, key) => ((text.match(new RegExp("^" + key + " (\\S+)$", "m")) || [])[1]);
  const runScore = Number(runLine(pageRun, "score"));
  check(runScore === run.runScore, "the page recorded the run (score " + runLine(pageRun, "score") + ", " +
        runLine(pageRun, "frames") + " frames)");
  // A hit sounds the Bullet clip (and scores); the run's end sounds GameOver.
  const played = (await page.evaluate(() => RingshotAudio.state())).played;
  check((runScore > 0) === (played.Bullet > 0) && (runLine(pageRun, "end") !== "over" || played.GameOver > 0),
        "the run made its sounds (" + JSON.stringify(played) + ")");
  await shot(page, "gameover");
  if (d.state === "GAMEOVER") await tapButton(page, "GameOverMenuButton");
  d = await menu(page, "the menu after the run");
  // The menu's pictures were off the screen for the whole run; the page let their textures go,
  // and the game sends them again: every picture asked for is drawn.
  await page.waitForFunction(() => RingshotDraw.textures().undrawn === 0, {timeout: 10000}).catch(() => {});
  const textures = await page.evaluate(() => RingshotDraw.textures());
  check(textures.undrawn === 0, "back at the menu every picture is drawn again (" + JSON.stringify(textures) + ")");

  // A purchase: a ball of 50 coins.
  const coinsBefore = d.coins;
  await tapButton(page, "StoreButton");
  await tapButton(page, "BallsTabButton");
  await tapButton(page, "Balls03");
  await until(page, "the purchase's question", (x) => x.screens.confirm, 10);
  await tapButton(page, "BuyButton");
  d = await until(page, "the purchase", (x) => !x.screens.confirm && !x.loading &&
                  x.store.cards.some((c) => c.name === "Balls03" && c.state === "OPEN"), 20);
  check(d.coins === coinsBefore - 50, "the ball was bought for 50 coins (" + coinsBefore + " -> " + d.coins + ")");
  await shot(page, "store");
  await tapButton(page, "StoreCloseButton");
  await until(page, "the store to close", (x) => !x.screens.store, 10);
  d = await menu(page, "the menu after the store");

  // The board of the server's world: the desktop player and this one, each with a picture.
  await tapButton(page, "LeaderboardButton");
  d = await until(page, "both players on the board", (x) => x.screens.leaderboard &&
                  ["Ann", "Web"].every((n) => x.leaderboard.rows.some((r) => r.name === n)), 30);
  check(true, "the board shows " + d.leaderboard.rows.map((r) => r.rank + ". " + r.name + " " + (r.coins || r.time)).join(", "));
  await new Promise((r) => setTimeout(r, 1500));  // the rows' pictures come from the server
  await shot(page, "leaderboard");
  // The game's threads, against the page's pool of started workers (-sPTHREAD_POOL_SIZE): one
  // more thread must find a worker waiting, or it would start only once the page's thread is
  // free again (and the game wait on it meanwhile).
  const pool = await page.evaluate(() => ({live: Object.keys(PThread.pthreads).length,
                                           idle: PThread.unusedWorkers.length}));
  measures.threadsAtBoard = pool.live;
  check(pool.idle >= 1, "at the board the page's " + pool.live + " threads leave " + pool.idle +
        " worker(s) of its pool of " + (pool.live + pool.idle) + " free");
  // The server verifies the run statistics: each row's run is one it played again itself, and
  // the desktop game reproduces it. The page's is the file the page recorded.
  const watcher = await postJson(origin, "/v1/backend/LoginWithDevice", {titleId: "ringshot", deviceId: "web-test-watcher", createAccount: true});
  for (const [who, id, own] of [["Ann", ann.player.id, null], ["Web", d.player.id, pageRun]]) {
    const kept = await fetch(origin + "/v1/runs/Trophies/" + encodeURIComponent(id),
                             {headers: {Authorization: "Bearer " + watcher.sessionTicket}});
    const text = await kept.text();
    const file = path.join(outDir, who + "-Trophies.run");
    fs.writeFileSync(file, text);
    const replay = spawnSync(gameBinary, ["replay", "verify", file], {encoding: "utf8", timeout: 120000});
    check(kept.status === 200 && replay.status === 0 && (own === null || text === own),
          who + "'s row keeps a run the server reproduced (" + kept.status + "; replay verify: " +
          (replay.stdout + replay.stderr).trim() + (own === null ? "" : text === own ? "; the page's own" : "; not the page's") + ")");
  }
  // The back gesture is Escape: it closes the board.
  await page.goBack();
  d = await until(page, "the board to close", (x) => !x.screens.leaderboard && x.screens.mainMenu, 10);
  check((await page.evaluate(() => window.ringshotBacks())) === 1, "the back gesture closed the board");
  check(!!(await page.evaluate(() => history.state && history.state.ringshot)), "the page kept its place in the history");

  const coins = d.coins, playerId = d.player.id, best = d.best;
  measures.coinsBeforeReload = coins;
  await kept(page);
  await page.reload({waitUntil: "load"});
  await page.waitForFunction(() => window.ringshotDump && window.ringshotDump() !== null, {timeout: 30000});
  d = await menu(page, "the menu after the reload");
  check(d.coins === coins, "the reload kept the coins (" + coins + " -> " + d.coins + ")");
  check(d.best === best, "the reload kept the best score (" + best + " -> " + d.best + ")");
  check(d.player.id === playerId, "the reload kept the player (" + playerId + ")");
  check(!(await buttons(page)).some((b) => b.name === "ConsentYesButton"), "the reload did not ask for consent again");
  await shot(page, "reload");
  // The store lists the balls once it is opened: the one bought is still open.
  const ball = (x) => (x.store.cards || []).find((c) => c.name === "Balls03") || {};
  await tapButton(page, "StoreButton");
  await tapButton(page, "BallsTabButton");
  d = await until(page, "the ball bought, open in the store", (x) => x.screens.store && ball(x).state === "OPEN", 20);
  check(true, "the reload kept the ball bought (" + JSON.stringify(ball(d)) + ")");
  await tapButton(page, "StoreCloseButton");
  measures.wireBytesFirstLoads = wireBytes;

  // No network: the server is gone. The page starts from its offline copy and the game plays on
  // from its journal (a file of the data folder, kept in IndexedDB with the others): the coins
  // are there, marked offline; with the server back the mark goes and the coins stay.
  const offlineReady = await page.evaluate(() => navigator.serviceWorker.ready.then(() =>
      caches.open("ringshot-page").then((c) => c.keys()).then((k) => k.length)));
  check(offlineReady >= 13, "the page's offline copy holds its " + offlineReady + " files");
  const address = origin.replace("http://", "");
  await stopServer(server);
  await page.reload({waitUntil: "load"});
  await page.waitForFunction(() => window.ringshotDump && window.ringshotDump() !== null, {timeout: 30000});
  d = await until(page, "the game without a server", (x) => x.state === "MENU" && x.screens.mainMenu &&
                  !x.loading && x.screens.offline, 40);
  check(d.coins === coins && d.player.id === playerId && !d.screens.loadFailed,
        "with no network the page started offline and kept the coins (" + d.coins + ")");
  check(await page.evaluate(() => FS.analyzePath("/data/journal.sqlite").exists), "the journal is a file of the page's storage");
  await shot(page, "offline");
  ({server} = await startServer(address));
  // The journal tries again with a growing pause, at most 30 s.
  d = await until(page, "the offline mark to go once the server is back",
                  (x) => x.state === "MENU" && !x.loading && !x.screens.offline, 60);
  check(d.coins === coins && d.player.id === playerId, "the server back, the mark went and the coins stayed (" + d.coins + ")");
} catch (e) {
  console.log("FAIL " + e.message);
  failures++;
} finally {
  await browser.close();
  await stopServer(server);
  fs.rmSync(scratch, {recursive: true, force: true});
}
fs.writeFileSync(path.join(outDir, "server.log"), serverLog);
if (failures) console.log("the server's last lines:\n" + serverLog.split("\n").slice(-40).join("\n"));
measures.adsClosed = adsClosed;
console.log("measurements " + JSON.stringify(measures));
process.exit(failures ? 1 : 0);
