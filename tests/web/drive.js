#!/usr/bin/env node
// Drives Debian's chromium (headless, WebGL2 on SwiftShader) over the web build, served by
// scripts/serve-web on 127.0.0.1.
//   node tests/web/drive.js stills --site DIR --size WxH --rows R1,R2,... --out DIR
//       each row's still (index.html?still=ROW&size=WxH) as OUT/ROW.png, its time on stdout
//   node tests/web/drive.js run --site DIR [--aspect 4:3|16:10|16:9] [--fullscreen] [--frames N] [--to-end]
//       the page's own run: the choices, Run, loading, N frames of the show, the keys, Escape (or, with
//       --to-end, the show played to its end on the music's clock), and the page's word that
//       the show has ended
//   node tests/web/drive.js run --site DIR --no-audio
//       the page's run in a browser without Web Audio: the desktop's report of a missing sound
//       output in a box on the page, OK, and the page's word that the show has ended
//   node tests/web/drive.js title --site DIR --query Q
//       the document's title once the page at index.html?Q has set it
// Exits 77 when there is no chromium to drive or it has no WebGL2.
"use strict";
const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const ROOT = path.join(__dirname, "..", "..");

function usage(message) {
  console.error(`drive.js: ${message}`);
  process.exit(2);
}

function options(argv) {
  const out = { command: argv[0], frames: 30, aspect: "16:9", fullscreen: false, toEnd: false };
  for (let i = 1; i < argv.length; i++) {
    const name = argv[i].replace(/^--/, "");
    if (name === "fullscreen") out.fullscreen = true;
    else if (name === "to-end") out.toEnd = true;
    else if (name === "no-audio") out.noAudio = true;
    else out[name] = argv[++i];
  }
  return out;
}

function chromiumPath() {
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch (e) {
    return "";
  }
}

// scripts/serve-web on a port of the system's choosing; resolves to its address.
function serve(site) {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [path.join(ROOT, "scripts", "serve-web"), site], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let text = "";
    server.stdout.on("data", (chunk) => {
      text += chunk;
      const m = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve({ url: m[0], server });
    });
    server.on("exit", (code) => reject(new Error(`serve-web ended with ${code}`)));
  });
}

async function launch(width, height) {
  const puppeteer = require("puppeteer-core");
  const executablePath = chromiumPath();
  if (!executablePath) {
    console.log("SKIP: no chromium on PATH");
    process.exit(77);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "meridel-chromium-"));
  // Flags a visitor's browser would not need: WebGL2 on the CPU, sound without a gesture
  // and without a device, and (as root) no sandbox; the rest keep the browser to the page.
  const args = [
    "--enable-unsafe-swiftshader", "--use-angle=swiftshader", "--ignore-gpu-blocklist",
    "--autoplay-policy=no-user-gesture-required",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
    "--disable-quic", "--disable-default-apps", "--disable-extensions", "--mute-audio",
    "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
    `--window-size=${width},${height}`, "--hide-scrollbars", "--force-device-scale-factor=1",
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath, headless: true, args, userDataDir: profile, defaultViewport: { width, height },
    protocolTimeout: 0,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function hasWebGL2(page) {
  return page.evaluate(() => !!document.createElement("canvas").getContext("webgl2"));
}

async function waitTitle(page, timeoutMs) {
  await page.waitForFunction(() => document.title !== "meridel", { timeout: timeoutMs, polling: 200 });
  return page.title();
}

async function stills(o) {
  if (!o.site || !o.size || !o.rows || !o.out) usage("stills needs --site, --size, --rows and --out");
  const m = o.size.match(/^(\d+)x(\d+)$/);
  if (!m) usage(`bad size ${o.size}`);
  const width = Number(m[1]), height = Number(m[2]);
  fs.mkdirSync(o.out, { recursive: true });
  const { url, server } = await serve(o.site);
  const { browser, close } = await launch(width, height);
  let failed = 0;
  try {
    for (const row of o.rows.split(",")) {
      const page = await browser.newPage();
      await page.setViewport({ width, height });
      page.on("pageerror", (e) => console.error(`row ${row}: page error: ${e.message}`));
      page.on("console", (msg) => { if (msg.type() === "error") console.error(`row ${row}: ${msg.text()}`); });
      const start = Date.now();
      await page.goto(`${url}index.html?still=${row}&size=${width}x${height}`);
      if (!(await hasWebGL2(page))) {
        console.log("SKIP: this chromium has no WebGL2");
        process.exitCode = 77;
        return;
      }
      const title = await waitTitle(page, 600000);
      if (title !== "still ready") {
        console.error(`row ${row}: ${title}`);
        failed++;
      } else {
        await page.screenshot({ path: path.join(o.out, `${row}.png`), clip: { x: 0, y: 0, width, height } });
        console.log(`row ${row}: ${((Date.now() - start) / 1000).toFixed(1)} s`);
      }
      await page.close();
    }
  } finally {
    await close();
    server.kill();
  }
  if (failed) process.exitCode = 1;
}

async function run(o) {
  if (!o.site) usage("run needs --site");
  const aspects = { "4:3": "0", "16:10": "1", "16:9": "2" };
  if (!(o.aspect in aspects)) usage(`bad aspect ${o.aspect}`);
  const width = 800, height = 450;
  const { url, server } = await serve(o.site);
  const { browser, close } = await launch(width, height);
  const fail = (message) => {
    console.error(`run: ${message}`);
    process.exitCode = 1;
  };
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("console", (msg) => { if (msg.type() === "error") errors.push(msg.text()); });
    if (o.noAudio) {
      await page.evaluateOnNewDocument(() => {
        delete window.AudioContext;
        delete window.webkitAudioContext;
      });
    }
    await page.goto(`${url}index.html`);
    if (!(await hasWebGL2(page))) {
      console.log("SKIP: this chromium has no WebGL2");
      process.exitCode = 77;
      return;
    }
    await page.waitForSelector("#setup:not([hidden])");
    await page.click(`input[name=aspect][value="${aspects[o.aspect]}"]`);
    const checked = await page.$eval("#fullscreen", (e) => e.checked);
    if (checked !== o.fullscreen) await page.click("#fullscreen");
    await page.click("#run");
    // Loading: the download's progress, then the engine's own loading bar on the canvas.
    await page.waitForFunction(() => document.getElementById("canvas").style.display === "block", {
      timeout: 600000, polling: 100,
    });
    const canvasSize = await page.$eval("#canvas", (c) => [c.width, c.height]);
    console.log(`run: canvas ${canvasSize[0]}x${canvasSize[1]}`);
    if (o.noAudio) {
      await page.waitForSelector("#box:not([hidden])", { timeout: 600000 });
      const text = await page.$eval("#box-text", (e) => e.textContent);
      console.log(`run: the page's box says "${text}"`);
      if (text !== "failed to init bass") fail(`the box says "${text}"`);
      await page.click("#box-ok");
      await page.waitForFunction(() => document.getElementById("status").textContent === "The show has ended.", {
        timeout: 60000, polling: 200,
      });
      console.log("run: the page says the show has ended");
      return;
    }
    // The show: frames are counted by the page's animation frames while the music runs.
    await page.waitForFunction(() => window.Module && Module.webAudio && Module.webAudio.sources.length > 0, {
      timeout: 600000, polling: 200,
    });
    const frames = Number(o.frames);
    await page.evaluate((n) => new Promise((resolve) => {
      let left = n;
      const tick = () => (--left <= 0 ? resolve() : requestAnimationFrame(tick));
      requestAnimationFrame(tick);
    }), frames);
    const shot = path.join(os.tmpdir(), `meridel-run-${process.pid}.png`);
    await page.screenshot({ path: shot });
    console.log(`run: ${frames} frames of the show, a look at ${shot}`);
    if (!o.toEnd) {
      // The keys: Space pauses the music (its blocks turn silent) and resumes it, and the
      // seeks (Page Down, Down, Page Up, Up) leave it playing.
      const peakAfter = async (key) => {
        await page.keyboard.press(key);
        await new Promise((resolve) => setTimeout(resolve, 1000));
        return page.evaluate(() => Module.webAudio.peak);
      };
      const paused = await peakAfter("Space");
      const resumed = await peakAfter("Space");
      let seeking = 1;
      for (const key of ["PageDown", "ArrowDown", "PageUp", "ArrowUp"]) seeking = Math.min(seeking, await peakAfter(key));
      console.log(`run: the music's loudest sample paused ${paused.toFixed(3)}, resumed ${resumed.toFixed(3)}, after seeks ${seeking.toFixed(3)}`);
      if (paused !== 0 || !(resumed > 0.01) || !(seeking > 0.01)) fail("Space does not pause and resume the music, or a seek stops it");
    }
    const started = Date.now();
    if (!o.toEnd) await page.keyboard.press("Escape");
    // The show is four minutes and a quarter of music; its end comes on the music's clock.
    await page.waitForFunction(() => document.getElementById("status").textContent === "The show has ended.", {
      timeout: o.toEnd ? 420000 : 120000, polling: 500,
    });
    console.log(`run: the page says the show has ended${o.toEnd ? `, ${((Date.now() - started) / 1000).toFixed(0)} s after the look` : ""}`);
    if (errors.length) fail(`errors on the page: ${errors.join(" | ")}`);
  } catch (e) {
    fail(e.message);
  } finally {
    await close();
    server.kill();
  }
}

async function title(o) {
  if (!o.site || o.query === undefined) usage("title needs --site and --query");
  const { url, server } = await serve(o.site);
  const { browser, close } = await launch(640, 360);
  try {
    const page = await browser.newPage();
    await page.goto(`${url}index.html?${o.query}`);
    console.log(await waitTitle(page, 120000));
  } finally {
    await close();
    server.kill();
  }
}

const o = options(process.argv.slice(2));
const commands = { stills, run, title };
if (!commands[o.command]) usage("the command is stills, run or title");
commands[o.command](o).catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
