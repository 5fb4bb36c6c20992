// The page around the program: the set-up choices and Run, the data's download progress,
// message boxes, and the object the platform layer calls (Module.page, platform/web/page.h).
// Opened as index.html?still=ROW&size=WxH it shows nothing but the program's canvas.
"use strict";
(function () {
  var query = new URLSearchParams(location.search);
  var still = query.has("still");
  var canvas = document.getElementById("canvas");
  var setup = document.getElementById("setup");
  var status = document.getElementById("status");
  var chosen = null;
  var lastError = "";

  function say(text) {
    status.textContent = text;
    status.hidden = !text;
  }

  // The picture's size in canvas pixels: what the page (or the screen) holds, within the
  // sizes the show offers (640 x 360 to 1920 x 1080), in the same shape.
  function fit(width, height) {
    var scale = Math.min(1, 1920 / width, 1080 / height);
    scale = Math.max(scale, 640 / width, 360 / height);
    return [Math.round(width * scale), Math.round(height * scale)];
  }

  var page = {
    audioContext: null,
    choices: function () { return chosen; },
    modeSize: function () {
      var ratio = window.devicePixelRatio || 1;
      if (chosen && chosen.fullscreen) return fit(screen.width * ratio, screen.height * ratio);
      return fit(window.innerWidth * ratio, window.innerHeight * ratio);
    },
    showCanvas: function (width, height) {
      var ratio = still ? 1 : window.devicePixelRatio || 1;
      canvas.style.display = "block";
      if (chosen && chosen.fullscreen) {
        canvas.style.width = "100vw";
        canvas.style.height = "100vh";
      } else {
        canvas.style.width = width / ratio + "px";
        canvas.style.height = height / ratio + "px";
      }
      say("");
      canvas.focus();
    },
    showCursor: function (show) { canvas.style.cursor = show ? "" : "none"; },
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
  };

  window.Module = {
    page: page,
    canvas: canvas,
    noInitialRun: still ? false : true,
    print: function (text) { console.log(text); },
    printErr: function (text) {
      lastError = text;
      console.error(text);
    },
    setStatus: function (text) {
      if (still || !text) return;
      var m = text.match(/\((\d+(\.\d+)?)\/(\d+)\)/);
      say(m ? "Loading data\u2026 " + Math.floor((100 * m[1]) / m[3]) + " %" : text);
    },
    onRuntimeInitialized: function () { if (!still && chosen) Module.callMain([]); },
    onExit: function (code) {
      if (still) {
        if (code !== 0 && document.title !== "still ready" && !/^still/.test(document.title))
          document.title = lastError.replace(/^.*?fatal: /, "") || "still: ended with code " + code;
        return;
      }
      canvas.style.display = "none";
      if (document.fullscreenElement) document.exitFullscreen();
      say("The show has ended.");
    },
    onAbort: function (what) {
      if (still) document.title = "still: " + what;
      else say("The show stopped: " + what);
    },
  };

  // The program's exit unwinds through the browser's callback that resumed it; that is its
  // way out, not a fault.
  window.addEventListener("error", function (event) {
    if (event.error && event.error.name === "ExitStatus") event.preventDefault();
  });
  window.addEventListener("unhandledrejection", function (event) {
    if (event.reason && event.reason.name === "ExitStatus") event.preventDefault();
  });

  function load() {
    var script = document.createElement("script");
    script.src = "meridel.js";
    document.body.appendChild(script);
  }

  if (still) {
    document.body.className = "still";
    load();
    return;
  }
  setup.hidden = false;
  document.getElementById("run").focus();
  setup.addEventListener("submit", function (event) {
    event.preventDefault();
    var aspect = Number(setup.querySelector("input[name=aspect]:checked").value);
    chosen = { aspect: aspect, fullscreen: document.getElementById("fullscreen").checked };
    // Sound may start only from the visitor's own action: the music's context is made here.
    var Context = window.AudioContext || window.webkitAudioContext;
    if (Context) {
      try { page.audioContext = new Context({ sampleRate: 44100 }); } catch (e) { page.audioContext = null; }
    }
    if (chosen.fullscreen && document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch(function () {});
    setup.hidden = true;
    say("Loading\u2026");
    load();
  });
})();
