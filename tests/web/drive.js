#!/usr/bin/env node
// Drives Debian's chromium (headless, WebGL2 on SwiftShader) over the web build, served by
// scripts/serve-web on 127.0.0.1.
//   node tests/web/drive.js stills --site DIR --size WxH --rows R1,R2,... --out DIR
//       each row's still (index.html?still=ROW&size=WxH) as OUT/ROW.png, its time on stdout
//   node tests/web/drive.js page --site DIR
//       the page's run in the page at 1000x800: the picture's box, the same after a resize to
//       1200x500, Space and a seek with the time until each is heard, the sound under a busy
//       page, Escape; then Play again at two device pixels per CSS pixel (the canvas in device
//       pixels), the show with sound a second time, seeks to near its end, and the show's own
//       end (the sound's context closed)
//       (page and fullscreen take --shots DIR: the page as it looks at each shape, as PNGs)
//   node tests/web/drive.js fullscreen --site DIR
//       the run in full screen on an emulated 1024x768 screen: the picture's box there, the
//       first Escape leaving full screen, the box in the page, and the show played to its end
//       on the music's clock, four minutes and a quarter
//   node tests/web/drive.js no-audio --site DIR
//       the page's run in a browser without Web Audio: the desktop's report of a missing sound
//       output in a box on the page, OK, and the page's word that the show has ended
//   node tests/web/drive.js no-webgl2 --site DIR
//       a browser without WebGL2: the page's message, and no request for the data
//   node tests/web/drive.js escape --site DIR
//       Escape during a slow download (no program starts, nothing more is fetched), then Play
//       again and Escape during the loading bar (the show ends, no sound is scheduled), and
//       once more to the page's own end button
//   node tests/web/drive.js first-frame --site DIR [--rate BYTES_PER_SECOND]
//       navigation to the show's first frame with the download throttled (default 2 MB/s), and
//       the download's progress climbing to 100 %
//   node tests/web/drive.js fps --site DIR [--size WxH] [--seconds S]
//       the show in the page at that size (default 800x450) from its sound's start: the
//       frames drawn a second over S seconds (default 60), as the page's animation frames count
//       them; a measure, not a test (pin the browser to the cores to compare on)
//   node tests/web/drive.js title --site DIR --query Q
//       the document's title once the page at index.html?Q has set it; an error's text must
//       be on the page as well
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
  const out = { command: argv[0] };
  for (let i = 1; i < argv.length; i++) out[argv[i].replace(/^--/, "")] = argv[++i];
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

async function launch(width, height, extraArgs = []) {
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
  args.push(...extraArgs);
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

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One browser on the served site with a page that collects its errors. fail() marks the
// command failed and goes on.
async function session(o, width, height, extraArgs) {
  if (!o.site) usage(`${o.command} needs --site`);
  const { url, server } = await serve(o.site);
  const { browser, close } = await launch(width, height, extraArgs);
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (msg) => { if (msg.type() === "error") errors.push(msg.text()); });
  const s = {
    url, page, errors, shots: o.shots,
    cdp: await page.target().createCDPSession(),
    fail: (message) => {
      console.error(`${o.command}: ${message}`);
      process.exitCode = 1;
    },
    end: async () => {
      await close();
      server.kill();
    },
  };
  return s;
}

// Runs body(s) in a session; a thrown error fails the command, errors on the page too.
async function withSession(o, width, height, extraArgs, body) {
  const s = await session(o, width, height, extraArgs);
  try {
    await body(s);
    if (s.errors.length) s.fail(`errors on the page: ${s.errors.join(" | ")}`);
  } catch (e) {
    s.fail(e.message);
  } finally {
    await s.end();
  }
}

async function openSetup(s) {
  await s.page.goto(`${s.url}index.html`);
  if (!(await hasWebGL2(s.page))) {
    console.log("SKIP: this chromium has no WebGL2");
    process.exit(77);
  }
  await s.page.waitForSelector("#setup:not([hidden])");
}

// Run (or Play again) from the set-up with the choice given; resolves once the show's
// sound is scheduled.
async function runShow(s, fullscreen) {
  await s.page.waitForSelector("#setup:not([hidden])");
  const checked = await s.page.$eval("#fullscreen", (e) => e.checked);
  if (checked !== fullscreen) await s.page.click("#fullscreen");
  await s.page.click("#run");
  await s.page.waitForFunction(() => window.Module && Module.webAudio && Module.webAudio.sources.length > 0, {
    timeout: 600000, polling: 100,
  });
}

async function waitEnded(s, timeout) {
  await s.page.waitForFunction(() => document.getElementById("status").textContent === "The show has ended.", {
    timeout, polling: 200,
  });
}

// The screenshot's pixels as RGB bytes (ImageMagick's convert).
async function screenPixels(s) {
  const png = await s.page.screenshot({ type: "png" });
  const rgb = execFileSync("convert", ["png:-", "-depth", "8", "rgb:-"], { input: png, maxBuffer: 1 << 28 });
  // The size in device pixels, from the PNG's header.
  return { rgb, width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

// The picture's box: the page's bars are made magenta for the look, so the box is what is
// not magenta. It must be 16:9 within 1 px and centred within 1 px, and the picture must
// reach its top and bottom rows (no bars of the engine's own inside the canvas).
async function checkPicture(s, label) {
  if (s.shots) {
    fs.mkdirSync(s.shots, { recursive: true });
    await s.page.screenshot({ path: path.join(s.shots, `${label.replace(/[^a-z0-9]+/gi, "-")}.png`) });
  }
  await s.page.addStyleTag({ content: "#canvas { background: #f0f !important; }" });
  await s.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await sleep(300);
  const { rgb, width, height } = await screenPixels(s);
  const magenta = (i) => rgb[i] > 200 && rgb[i + 1] < 60 && rgb[i + 2] > 200;
  let x0 = width, x1 = -1, y0 = height, y1 = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (magenta((y * width + x) * 3)) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  const w = x1 - x0 + 1, h = y1 - y0 + 1;
  const lit = (y) => {
    let n = 0;
    for (let x = x0; x <= x1; x++) {
      const i = (y * width + x) * 3;
      if (rgb[i] + rgb[i + 1] + rgb[i + 2] > 0) n++;
    }
    return n / w;
  };
  const edges = w > 0 ? Math.min(lit(y0), lit(y1)) : 0;
  const canvas = await s.page.$eval("#canvas", (c) => [c.width, c.height]);
  console.log(`${label}: window ${width}x${height}, canvas ${canvas[0]}x${canvas[1]}, picture ${w}x${h} at ${x0},${y0}`);
  const ok = w > 0 && Math.abs((w * 9) / 16 - h) <= 1 && Math.abs(x0 - (width - 1 - x1)) <= 1 &&
    Math.abs(y0 - (height - 1 - y1)) <= 1 && canvas[0] * 9 === canvas[1] * 16;
  if (!ok) s.fail(`${label}: the picture is not a centred 16:9 box`);
  if (!(edges > 0.1)) s.fail(`${label}: the picture's top or bottom row is black: bars inside the canvas`);
  await s.page.evaluate(() => document.querySelectorAll("style").forEach((e) => {
    if (e.textContent.includes("#f0f")) e.remove();
  }));
}

// Listens to the show's output (everything goes through Module.webAudio.output): the
// loudest sample of each 128-frame quantum at its context time, and the keys with the
// context time at which each was pressed.
async function listen(s) {
  await s.page.evaluate(async () => {
    const a = Module.webAudio, c = a.context;
    const code = `class Tap extends AudioWorkletProcessor {
      process(inputs) {
        let peak = 0;
        for (const ch of inputs[0] || []) for (let i = 0; i < ch.length; i++) peak = Math.max(peak, Math.abs(ch[i]));
        this.port.postMessage([currentTime, peak]);
        return true;
      }
    }
    registerProcessor("tap", Tap);`;
    await c.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
    const tap = new AudioWorkletNode(c, "tap");
    window.heard = [];
    tap.port.onmessage = (e) => window.heard.push(e.data);
    a.output.connect(tap);
    tap.connect(c.destination);
    window.pressed = [];
    window.addEventListener("keydown", (e) => {
      window.pressed.push(c.currentTime - (performance.now() - e.timeStamp) / 1000);
    }, true);
  });
  await sleep(500);
}

// Presses key and returns what was heard: the context time of the press, and the quanta
// from the press on.
async function pressAndHear(s, key, ms) {
  await s.page.keyboard.press(key);
  await sleep(ms);
  return s.page.evaluate(() => {
    const at = window.pressed[window.pressed.length - 1];
    return { at, heard: window.heard.filter((q) => q[0] >= at - 0.01), restart: Module.webAudio.restart };
  });
}

async function pageRun(o) {
  await withSession(o, 1000, 800, [], async (s) => {
    await s.cdp.send("Emulation.setDeviceMetricsOverride", {
      width: 1000, height: 800, deviceScaleFactor: 1, mobile: false, screenWidth: 1920, screenHeight: 1080,
    });
    await openSetup(s);
    const choices = await s.page.$$eval("#setup input", (inputs) => inputs.map((e) => e.id || e.name));
    if (choices.join() !== "fullscreen") s.fail(`the set-up offers ${choices.join()}, not the full-screen choice alone`);
    await runShow(s, false);
    await checkPicture(s, "in the page at 1000x800");
    await listen(s);

    // Space: silence, the time from the press to the first silent quantum after which it
    // stays silent; Space again: sound.
    const paused = await pressAndHear(s, "Space", 600);
    let silentFrom = null;
    for (let i = paused.heard.length - 1; i >= 0 && paused.heard[i][1] === 0; i--) silentFrom = paused.heard[i][0];
    const resumed = await pressAndHear(s, "Space", 600);
    const soundBack = resumed.heard.find((q) => q[1] > 0);
    // A seek: the new position's sound starts at the reschedule's time.
    const seek = await pressAndHear(s, "PageDown", 600);
    const seekSound = seek.heard.some((q) => q[0] > seek.restart && q[1] > 0.01);
    const ms = (t, at) => (t === null || t === undefined ? NaN : Math.round((t - at) * 1000));
    const latency = await s.page.evaluate(() => Module.webAudio.context.outputLatency || 0);
    console.log(`page: heard after the key (output latency ${Math.round(latency * 1000)} ms on top): ` +
      `pause ${ms(silentFrom, paused.at)} ms, resume ${ms(soundBack && soundBack[0], resumed.at)} ms, ` +
      `seek ${ms(seek.restart, seek.at)} ms`);
    if (!(silentFrom !== null && ms(silentFrom, paused.at) < 500)) s.fail("Space does not silence the music");
    if (!soundBack || !seekSound) s.fail("the music does not play on after Space again or a seek");
    if (!(ms(seek.restart, seek.at) < 500)) s.fail("the seek's sound is not rescheduled");

    // Sound under a busy page: the main thread held up for 150 ms, three times.
    const dryBefore = await s.page.evaluate(() => Module.webAudio.dry);
    for (let i = 0; i < 3; i++) {
      await s.page.evaluate(() => { const until = performance.now() + 150; while (performance.now() < until); });
      await sleep(300);
    }
    const dry = (await s.page.evaluate(() => Module.webAudio.dry)) - dryBefore;
    console.log(`page: the sound ran dry ${dry} times under three 150 ms stalls of the page`);

    await s.page.setViewport({ width: 1200, height: 500 });
    await s.cdp.send("Emulation.setDeviceMetricsOverride", {
      width: 1200, height: 500, deviceScaleFactor: 1, mobile: false, screenWidth: 1920, screenHeight: 1080,
    });
    await checkPicture(s, "resized to 1200x500 during the show");
    await s.page.keyboard.press("Escape");
    await waitEnded(s, 60000);
    const closed = await s.page.evaluate(() => Module.webAudio.context.state);
    console.log(`page: Escape ended the show; the sound's context is ${closed}`);
    if (closed !== "closed") s.fail("the sound's context is not closed at the end");

    // Play again, from the set-up, on a screen of two device pixels per CSS pixel: the
    // canvas at the engine's largest size, the show with sound, and a seek to near its end
    // lets it end by itself.
    await s.cdp.send("Emulation.setDeviceMetricsOverride", {
      width: 1200, height: 500, deviceScaleFactor: 2, mobile: false, screenWidth: 1920, screenHeight: 1080,
    });
    await runShow(s, false);
    await checkPicture(s, "played again at 1200x500, two device pixels each");
    const size = await s.page.$eval("#canvas", (c) => `${c.width}x${c.height}`);
    if (size !== "1776x999") s.fail(`the canvas is ${size}, not 1776x999 (the page's 2400x1000 device pixels)`);
    await listen(s);
    await sleep(1000);
    const loud = await s.page.evaluate(() => Math.max(...window.heard.map((q) => q[1])));
    console.log(`page: played again, its loudest sample ${loud.toFixed(3)}`);
    if (!(loud > 0.01)) s.fail("no sound when played again");
    for (let i = 0; i < 262; i++) await s.page.keyboard.press("PageDown");
    await waitEnded(s, 120000);
    const state = await s.page.evaluate(() => Module.webAudio.context.state);
    console.log(`page: the second run reached the show's end; the sound's context is ${state}`);
    if (state !== "closed") s.fail("the sound's context is not closed at the show's end");
  });
}

async function fullscreen(o) {
  await withSession(o, 1024, 768, [], async (s) => {
    // The full screen of a 4:3 screen.
    await s.cdp.send("Emulation.setDeviceMetricsOverride", {
      width: 1024, height: 768, deviceScaleFactor: 1, mobile: false, screenWidth: 1024, screenHeight: 768,
    });
    await openSetup(s);
    await runShow(s, true);
    const full = await s.page.evaluate(() => !!document.fullscreenElement);
    if (!full) s.fail("the page is not in full screen");
    await checkPicture(s, "full screen on a 1024x768 screen");
    // The first Escape leaves full screen and the show goes on, in the page area.
    await s.page.keyboard.press("Escape");
    await sleep(500);
    const after = await s.page.evaluate(() => [!!document.fullscreenElement, document.getElementById("status").textContent,
      Module.webAudio.context.state]);
    console.log(`fullscreen: after the first Escape, full screen ${after[0]}, sound ${after[2]}`);
    if (after[0] || after[1] === "The show has ended.") s.fail("the first Escape in full screen did more than leave it");
    await s.page.setViewport({ width: 900, height: 700 });
    await s.cdp.send("Emulation.setDeviceMetricsOverride", {
      width: 900, height: 700, deviceScaleFactor: 1, mobile: false, screenWidth: 1024, screenHeight: 768,
    });
    await checkPicture(s, "in the page at 900x700 after full screen");
    const started = Date.now();
    // The show is four minutes and a quarter of music; its end comes on the music's clock.
    await waitEnded(s, 420000);
    const state = await s.page.evaluate(() => Module.webAudio.context.state);
    console.log(`fullscreen: the show ended by itself ${((Date.now() - started) / 1000).toFixed(0)} s later; ` +
      `the sound's context is ${state}`);
    if (state !== "closed") s.fail("the sound's context is not closed at the show's end");
  });
}

async function noAudio(o) {
  await withSession(o, 800, 450, [], async (s) => {
    await s.page.evaluateOnNewDocument(() => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    });
    await openSetup(s);
    await s.page.click("#run");
    await s.page.waitForSelector("#box:not([hidden])", { timeout: 600000 });
    const text = await s.page.$eval("#box-text", (e) => e.textContent);
    console.log(`no-audio: the page's box says "${text}"`);
    if (text !== "failed to init bass") s.fail(`the box says "${text}"`);
    await s.page.click("#box-ok");
    await waitEnded(s, 60000);
    console.log("no-audio: the page says the show has ended");
  });
}

async function noWebGL2(o) {
  await withSession(o, 800, 450, ["--disable-webgl2"], async (s) => {
    const requested = [];
    s.page.on("request", (r) => requested.push(new URL(r.url()).pathname));
    await s.page.goto(`${s.url}index.html`);
    await sleep(1000);
    const [text, setup] = await s.page.evaluate(() => [document.getElementById("status").textContent,
      document.getElementById("setup").hidden]);
    console.log(`no-webgl2: the page says "${text.replace(/\n/g, " ")}"`);
    if (!/cannot show the demo: WebGL 2 is not available/.test(text) || !/hardware acceleration/.test(text) || !setup)
      s.fail("no plain message that WebGL 2 is missing, or the set-up is still offered");
    const fetched = requested.filter((p) => /meridel\.(data|wasm|js)|\.mp3$/.test(p));
    if (fetched.length) s.fail(`fetched ${fetched.join(", ")}`);
  });
}

// Escape while the program loads: the page says the show has ended within a loading step
// (the time is printed), and no sound is ever scheduled.
async function escapeEnds(s, stage) {
  await s.page.keyboard.press("Escape");
  await waitEnded(s, 30000);
  const took = await s.page.evaluate(() => Math.round(window.endedAt - window.escapeAt));
  await sleep(500);
  const sound = await s.page.evaluate(() => !!Module.webAudio);
  console.log(`escape: Escape during ${stage} ended the show in ${took} ms; sound ${sound ? "scheduled" : "never scheduled"}`);
  if (sound || !(took < 1500)) s.fail(`Escape during ${stage} did not end the show at once`);
}

async function escape(o) {
  await withSession(o, 800, 450, [], async (s) => {
    const requested = [];
    s.page.on("request", (r) => requested.push(new URL(r.url()).pathname));
    await openSetup(s);
    await s.cdp.send("Network.enable");
    await s.cdp.send("Network.emulateNetworkConditions", {
      offline: false, latency: 0, downloadThroughput: 500000, uploadThroughput: 500000,
    });
    await s.page.click("#fullscreen"); // in the page: Escape is the show's at once
    await s.page.click("#run");
    await s.page.waitForFunction(() => /Loading data… [1-9]/.test(document.getElementById("status").textContent),
      { timeout: 60000, polling: 50 });
    await s.page.keyboard.press("Escape");
    await waitEnded(s, 5000);
    const at = requested.length;
    await sleep(1500);
    const after = await s.page.evaluate(() => [!!(window.Module && Module.webAudio), document.getElementById("canvas").width,
      window.Module ? "made" : "none"]);
    console.log(`escape: Escape during the download ended it; program ${after[2]}, requests after it ${requested.length - at}`);
    if (after[0] || after[2] !== "none" || requested.length !== at) s.fail("something went on after Escape in the download");

    // Play again (at full speed) and Escape during the loading bar.
    await s.cdp.send("Network.emulateNetworkConditions", {
      offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1,
    });
    await s.page.click("#run");
    await s.page.waitForFunction(() => document.body.className === "show", { timeout: 600000, polling: 20 });
    await s.page.evaluate(() => {
      window.addEventListener("keydown", () => { window.escapeAt = performance.now(); }, true);
      new MutationObserver(() => {
        if (document.getElementById("status").textContent === "The show has ended.") window.endedAt = performance.now();
      }).observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
    });
    await escapeEnds(s, "the loading bar");

    // Again, and Escape during the black pause after the loading (the program's one sleep).
    await s.page.click("#run");
    await s.page.waitForFunction(() => window.Module && Module.page, { timeout: 600000, polling: 20 });
    await s.page.evaluate(() => {
      const sleep = Module.page.sleep;
      Module.page.sleep = (ms) => {
        window.pauseAt = performance.now();
        return sleep(ms);
      };
    });
    await s.page.waitForFunction(() => window.pauseAt > 0, { timeout: 600000, polling: 20 });
    await escapeEnds(s, "the black pause");

    // Once more, and the page's own button ends the show (it shows when the mouse moves).
    await runShow(s, false);
    await s.page.mouse.move(100, 100);
    await s.page.mouse.move(200, 120);
    await s.page.waitForSelector("#end:not([hidden])", { timeout: 5000 });
    await s.page.click("#end");
    await waitEnded(s, 30000);
    console.log("escape: the page's End the show button ended the show");
  });
}

// Navigation to the first frame of the show (the first animation frame once its sound is
// scheduled), with the download throttled; prints the figure.
async function firstFrame(o) {
  const rate = Number(o.rate || 2000000);
  await withSession(o, 1280, 720, [], async (s) => {
    await s.page.goto(`${s.url}index.html`);
    await s.page.waitForSelector("#setup:not([hidden])");
    await s.cdp.send("Network.enable");
    await s.cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
    await s.cdp.send("Network.emulateNetworkConditions", {
      offline: false, latency: 20, downloadThroughput: rate, uploadThroughput: rate,
    });
    let bytes = 0;
    s.cdp.on("Network.loadingFinished", (e) => { bytes += e.encodedDataLength; });
    // The visitor's click comes at once: the time from navigation is the page's own.
    await s.page.goto(`${s.url}index.html`);
    await s.page.waitForSelector("#setup:not([hidden])");
    await s.page.evaluate(() => {
      window.said = [];
      new MutationObserver(() => window.said.push(document.getElementById("status").textContent))
        .observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
      window.firstFrameAt = 0;
      const look = () => {
        if (window.Module && Module.webAudio && Module.webAudio.sources.length > 0) {
          requestAnimationFrame(() => { window.firstFrameAt = performance.now(); });
          return;
        }
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    await s.page.click("#fullscreen");
    await s.page.click("#run");
    await s.page.waitForFunction(() => window.firstFrameAt > 0, { timeout: 600000, polling: 50 });
    const at = await s.page.evaluate(() => window.firstFrameAt);
    // The download's progress climbs to 100 % and no further, compressed or not.
    const percents = (await s.page.evaluate(() => window.said))
      .map((text) => text.match(/^Loading data… (\d+) %$/)).filter((m) => m).map((m) => Number(m[1]));
    const climbs = percents.every((p, i) => i === 0 || p >= percents[i - 1]);
    console.log(`first-frame: the download's progress said ${percents.length} times, ${percents[0]} % to ${percents[percents.length - 1]} %`);
    if (!climbs || percents[percents.length - 1] !== 100 || percents.length < 3) s.fail("the progress does not climb to 100 %");
    console.log(`first-frame: ${(at / 1000).toFixed(1)} s from navigation to the show's first frame at ` +
      `${(rate / 1e6).toFixed(1)} MB/s, ${(bytes / 1e6).toFixed(2)} MB over the network`);
  });
}

async function framesPerSecond(o) {
  const m = (o.size || "800x450").match(/^(\d+)x(\d+)$/);
  if (!m) usage(`bad size ${o.size}`);
  const width = Number(m[1]), height = Number(m[2]), seconds = Number(o.seconds || 60);
  await withSession(o, width, height, [], async (s) => {
    await openSetup(s);
    await runShow(s, false);
    const canvas = await s.page.$eval("#canvas", (c) => `${c.width}x${c.height}`);
    const counted = await s.page.evaluate((ms) => new Promise((resolve) => {
      let frames = 0;
      let start = -1;
      function tick(now) {
        if (start < 0) start = now;
        else frames++;
        if (now - start < ms) requestAnimationFrame(tick);
        else resolve({ frames, ms: now - start });
      }
      requestAnimationFrame(tick);
    }), seconds * 1000);
    console.log(`canvas ${canvas}: ${((counted.frames * 1000) / counted.ms).toFixed(2)} frames a second ` +
                `over ${(counted.ms / 1000).toFixed(1)} s`);
  });
}

async function title(o) {
  if (!o.site || o.query === undefined) usage("title needs --site and --query");
  const { url, server } = await serve(o.site);
  const { browser, close } = await launch(640, 360);
  try {
    const page = await browser.newPage();
    await page.goto(`${url}index.html?${o.query}`);
    const text = await waitTitle(page, 120000);
    console.log(text);
    // An error is said on the page too, not only in the tab's title.
    const shown = await page.$eval("#status", (e) => (e.hidden ? "" : e.textContent));
    if (text !== "still ready" && shown !== text) {
      console.error(`title: the page shows "${shown}", not the error`);
      process.exitCode = 1;
    }
  } finally {
    await close();
    server.kill();
  }
}

const o = options(process.argv.slice(2));
const commands = { stills, page: pageRun, fullscreen, "no-audio": noAudio, "no-webgl2": noWebGL2, escape, "first-frame": firstFrame, fps: framesPerSecond, title };
if (!commands[o.command]) usage(`the command is one of ${Object.keys(commands).join(", ")}`);
commands[o.command](o).catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
