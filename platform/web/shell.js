// The page around the program: the set-up choice and Run, the downloads and their progress,
// message boxes, the end and playing again, and the object the platform layer calls
// (Module.page, platform/web/page.h). Opened as index.html?still=ROW&size=WxH it shows
// nothing but the program's canvas.
//
// Each Run makes a new instance of the program (createMeridel, from meridel.js) on a new
// canvas, as a new process would be on the desktop; what was downloaded stays for the next.
// The data package (meridel.data), the program (meridel.wasm) and meridel.js are fetched
// together at Run; the soundtrack, which the program opens only after loading and the black
// pause, is fetched next, while the program loads.
//
// Keys outside the show's own: Escape during the download ends it there (nothing more is
// fetched, no program starts). In full screen the first Escape is the browser's and leaves
// full screen; the show goes on in the page, and Escape there, or the page's "End the show"
// button (shown while the mouse moves), ends it.
"use strict";
(function () {
  var query = new URLSearchParams(location.search);
  var still = query.has("still");
  var setup = document.getElementById("setup");
  var status = document.getElementById("status");
  var runButton = document.getElementById("run");
  var endButton = document.getElementById("end");
  // The sizes of the site's files, written by the build (sizes.js), for the progress.
  var SIZES = window.MERIDEL_SIZES || {};
  // Files the page fetches while the program loads, at their path in the program's files.
  // A still plays no music.
  var LATE_FILES = still ? [] : ["data/Tumbra.mp3"];
  // The picture's size in canvas pixels, in whole 16 x 9 steps: 640 x 360 to 1920 x 1080.
  var STEPS_MIN = 40, STEPS_MAX = 120;
  // An Escape this soon after full screen was left is the one that left it.
  var ESCAPE_AFTER_FULLSCREEN_MS = 300;

  var chosen = null;    // the visitor's choices of the current run
  var module = null;    // the program's instance of the current run
  var phase = "setup";  // setup, download, program, ended
  var downloads = null; // the current run's fetches: {abort, data, wasm, late}
  var kept = {};        // what arrived whole, by file, for the next run
  var lastError = "";
  var leftFullscreenAt = -1e9;
  var wakers = [];

  function say(text, error) {
    status.textContent = text;
    status.className = error ? "error" : "";
    status.hidden = !text;
  }

  function canvasElement() { return document.getElementById("canvas"); }

  // A new canvas for each run: a canvas keeps its one WebGL context for its life, and a new
  // instance of the program wants a new context.
  function freshCanvas() {
    var old = canvasElement();
    var canvas = document.createElement("canvas");
    canvas.id = "canvas";
    canvas.tabIndex = -1;
    old.parentNode.replaceChild(canvas, old);
    // The old one's context goes now rather than whenever it is collected (asking a canvas
    // that never had one would make one).
    if (old.meridelRan) {
      var gl = old.getContext("webgl2");
      var lose = gl && gl.getExtension("WEBGL_lose_context");
      if (lose) lose.loseContext();
    }
    canvas.meridelRan = true;
    return canvas;
  }

  function steps(width, height) {
    var ratio = window.devicePixelRatio || 1;
    var k = Math.floor(Math.min((width * ratio) / 16, (height * ratio) / 9));
    return Math.max(STEPS_MIN, Math.min(STEPS_MAX, k));
  }

  var page = {
    audioContext: null,
    choices: function () { return chosen; },
    modeSize: function () {
      var k = document.fullscreenElement ? steps(screen.width, screen.height)
        : steps(window.innerWidth, window.innerHeight);
      return [16 * k, 9 * k];
    },
    showCanvas: function (width, height) {
      var canvas = canvasElement();
      if (still) {
        canvas.style.width = width + "px";
        canvas.style.height = height + "px";
      } else {
        document.body.className = "show";
        say("");
      }
      canvas.focus();
    },
    showCursor: function (show) { canvasElement().style.cursor = show ? "" : "none"; },
    messageBox: function (text, caption, error) {
      return new Promise(function (resolve) {
        var box = document.getElementById("box"), ok = document.getElementById("box-ok");
        document.getElementById("box-caption").textContent = caption;
        document.getElementById("box-text").textContent = text;
        box.className = error ? "error" : "";
        box.hidden = false;
        ok.focus();
        ok.onclick = function () {
          box.hidden = true;
          resolve();
        };
      });
    },
    sleep: function (milliseconds) {
      return new Promise(function (resolve) {
        var timer = setTimeout(done, milliseconds);
        function done() {
          clearTimeout(timer);
          var k = wakers.indexOf(done);
          if (k >= 0) wakers.splice(k, 1);
          resolve();
        }
        wakers.push(done);
      });
    },
    wake: function () {
      wakers.splice(0).forEach(function (wake) { wake(); });
    },
    // The late files as [{path, data}] (data null where the download failed), or null when
    // the wait was ended.
    lateFiles: function () {
      var late = downloads.late;
      return new Promise(function (resolve) {
        var waiting = true;
        function done(value) {
          if (!waiting) return;
          waiting = false;
          var k = wakers.indexOf(ended);
          if (k >= 0) wakers.splice(k, 1);
          if (value && !still) say("");
          resolve(value);
        }
        function ended() { done(null); }
        wakers.push(ended);
        if (!late.settled && !still) say("Loading the music\u2026");
        late.promise.then(done, ended);
      });
    },
    takeEscape: function () {
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(function () {});
        return true;
      }
      return performance.now() - leftFullscreenAt < ESCAPE_AFTER_FULLSCREEN_MS;
    },
  };

  // ---- Downloads -----------------------------------------------------------------------

  // The file's bytes, fetched in chunks with `progress(bytes so far)`; rejects with a text
  // that names the file and what went wrong.
  function fetchBytes(name, signal, progress) {
    if (kept[name]) {
      progress(kept[name].byteLength);
      return Promise.resolve(kept[name]);
    }
    return fetch(name, { signal: signal }).then(function (response) {
      if (!response.ok) throw new Error(name + ": the server answered " + response.status + " " + response.statusText);
      var reader = response.body.getReader();
      var parts = [], received = 0;
      function next() {
        return reader.read().then(function (step) {
          if (step.done) return;
          parts.push(step.value);
          received += step.value.byteLength;
          progress(received);
          return next();
        });
      }
      return next().then(function () {
        var bytes = new Uint8Array(received), at = 0;
        parts.forEach(function (part) {
          bytes.set(part, at);
          at += part.byteLength;
        });
        kept[name] = bytes;
        return bytes;
      });
    }, function (error) {
      if (error.name === "AbortError") throw error;
      throw new Error(name + ": " + error.message);
    });
  }

  function loadScript(signal) {
    if (window.createMeridel) return Promise.resolve();
    return new Promise(function (resolve, reject) {
      var script = document.createElement("script");
      script.src = "meridel.js";
      script.onload = function () { resolve(); };
      script.onerror = function () {
        script.remove();
        reject(new Error("meridel.js could not be loaded"));
      };
      signal.addEventListener("abort", function () { script.onload = null; });
      document.body.appendChild(script);
    });
  }

  // Starts the run's downloads: the program and its data together, the late files after
  // them. `progress(fraction)` follows the first group.
  function startDownloads(progress) {
    var controller = new AbortController();
    var signal = controller.signal;
    var got = { "meridel.data": 0, "meridel.wasm": 0 };
    var total = (SIZES["meridel.data"] || 0) + (SIZES["meridel.wasm"] || 0);
    function track(name) {
      return function (bytes) {
        got[name] = bytes;
        if (total > 0) progress(Math.min(1, (got["meridel.data"] + got["meridel.wasm"]) / total));
      };
    }
    var run = { abort: function () { controller.abort(); } };
    run.data = fetchBytes("meridel.data", signal, track("meridel.data"));
    run.wasm = fetchBytes("meridel.wasm", signal, track("meridel.wasm")).then(function (bytes) {
      return WebAssembly.compile(bytes);
    });
    run.script = loadScript(signal);
    var first = Promise.all([run.data, run.wasm, run.script]);
    run.late = { settled: false };
    run.late.promise = first.then(function () {
      return Promise.all(LATE_FILES.map(function (path) {
        return fetchBytes(path, signal, function () {}).then(function (data) {
          return { path: path, data: data };
        }, function (error) {
          if (error.name === "AbortError") throw error;
          say("The download failed: " + error.message, true);
          return { path: path, data: null };
        });
      }));
    });
    run.late.promise.then(function () { run.late.settled = true; }, function () {});
    run.first = first;
    return run;
  }

  // ---- The program ---------------------------------------------------------------------

  function startProgram(data, wasm) {
    var canvas = still ? canvasElement() : freshCanvas();
    module = {
      page: page,
      canvas: canvas,
      noInitialRun: !still,
      print: function (text) { console.log(text); },
      printErr: function (text) {
        lastError = text;
        console.error(text);
      },
      getPreloadedPackage: function () { return data.buffer; },
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(wasm, imports).then(function (instance) { receive(instance, wasm); });
        return {};
      },
      onRuntimeInitialized: function () {
        if (!still) {
          if (phase !== "download") return; // ended while the program was being made
          phase = "program";
          module.callMain([]);
        }
      },
      onExit: function (code) {
        if (still) {
          if (code !== 0 && document.title !== "still ready" && !/^still/.test(document.title))
            document.title = lastError.replace(/^.*?fatal: /, "") || "still: ended with code " + code;
          if (document.title !== "still ready") say(document.title, true);
          return;
        }
        end("The show has ended.");
      },
      onAbort: function (what) {
        if (still) {
          document.title = "still: " + what;
          say(document.title, true);
        } else {
          end("The show stopped: " + what, true);
        }
      },
    };
    window.Module = module;
    window.createMeridel(module);
  }

  // The run is over, however it ended: the sound's context closed, full screen left, the
  // set-up offered again.
  function end(text, error) {
    if (phase === "ended" || phase === "setup") return;
    phase = "ended";
    if (downloads) downloads.abort();
    page.wake();
    if (module && module.webAudio) clearInterval(module.webAudio.timer);
    if (page.audioContext) {
      page.audioContext.close().catch(function () {});
      page.audioContext = null;
    }
    document.body.className = "";
    endButton.hidden = true;
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
    say(text, error);
    runButton.textContent = "Play again";
    setup.hidden = false;
    runButton.focus();
  }

  // The program's exit unwinds through the browser's callback that resumed it; that is its
  // way out, not a fault.
  window.addEventListener("error", function (event) {
    if (event.error && event.error.name === "ExitStatus") event.preventDefault();
  });
  window.addEventListener("unhandledrejection", function (event) {
    if (event.reason && event.reason.name === "ExitStatus") event.preventDefault();
  });

  document.addEventListener("fullscreenchange", function () {
    if (!document.fullscreenElement) leftFullscreenAt = performance.now();
  });

  // ---- Still entry ---------------------------------------------------------------------

  if (still) {
    document.body.className = "still";
    downloads = startDownloads(function () {});
    downloads.first.then(function (got) { startProgram(got[0], got[1]); }, function (error) {
      document.title = "still: " + error.message;
      say(document.title, true);
    });
    return;
  }

  // ---- The page's run ------------------------------------------------------------------

  // The demo draws with WebGL 2 and float colour buffers; without them nothing is fetched.
  function missingGraphics() {
    var gl = null;
    try { gl = document.createElement("canvas").getContext("webgl2"); } catch (e) { gl = null; }
    if (!gl) return "WebGL 2 is not available";
    var floats = gl.getExtension("EXT_color_buffer_float");
    var lose = gl.getExtension("WEBGL_lose_context");
    if (lose) lose.loseContext();
    return floats ? "" : "its WebGL 2 has no float colour buffers (EXT_color_buffer_float)";
  }
  var missing = missingGraphics();
  if (missing) {
    say("This browser cannot show the demo: " + missing + ".\nTurn on hardware acceleration in the " +
      "browser's settings, or try another browser.", true);
    return;
  }

  setup.hidden = false;
  runButton.focus();

  window.addEventListener("keydown", function (event) {
    if (phase === "download" && event.key === "Escape") {
      event.preventDefault();
      end("The show has ended.");
    }
  });

  var endTimer = 0;
  window.addEventListener("mousemove", function () {
    if (phase !== "program") return;
    endButton.hidden = false;
    clearTimeout(endTimer);
    endTimer = setTimeout(function () { endButton.hidden = true; }, 2500);
  });
  endButton.addEventListener("click", function () {
    endButton.hidden = true;
    if (phase === "program" && module && module._web_platform_end) module._web_platform_end();
  });

  setup.addEventListener("submit", function (event) {
    event.preventDefault();
    if (phase === "download" || phase === "program") return;
    chosen = { fullscreen: document.getElementById("fullscreen").checked };
    // Sound may start only from the visitor's own action: the music's context is made here.
    var Context = window.AudioContext || window.webkitAudioContext;
    page.audioContext = null;
    if (Context) {
      try { page.audioContext = new Context({ sampleRate: 44100 }); } catch (e) { page.audioContext = null; }
    }
    if (chosen.fullscreen && document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch(function () {});
    setup.hidden = true;
    phase = "download";
    say("Loading data\u2026 0 %");
    var shown = 0;
    var run = startDownloads(function (fraction) {
      var percent = Math.floor(100 * fraction);
      if (phase !== "download" || percent === shown) return;
      shown = percent;
      say("Loading data\u2026 " + percent + " %");
    });
    downloads = run;
    run.first.then(function (got) {
      if (phase !== "download" || downloads !== run) return;
      say("Loading data\u2026 100 %");
      startProgram(got[0], got[1]);
    }, function (error) {
      if (error.name === "AbortError" || downloads !== run) return;
      end("The download failed: " + error.message, true);
    });
  });
})();
