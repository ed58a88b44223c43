import puppeteer from "puppeteer-core";
const browser = await puppeteer.launch({executablePath: "/usr/bin/chromium", headless: true,
  args: ["--no-sandbox", "--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]});
const page = await browser.newPage();
page.on("console", (m) => console.log("console:", m.text()));
page.on("pageerror", (e) => console.log("pageerror:", e.message));
await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
await page.goto(process.argv[2], {waitUntil: "load"});
await page.waitForFunction(() => window.ringshotDump && window.ringshotDump() !== null, {timeout: 20000});
await new Promise((r) => setTimeout(r, 2000));
console.log(JSON.stringify(await page.evaluate(() => window.ringshotDump())).slice(0, 1500));
await page.screenshot({path: "/tmp/probe.png"});
await browser.close();
