#!/usr/bin/env node
// scripts/serve-web over a small folder of its own: a malformed address gets 400 and the
// server goes on; a file with NAME.gz beside it is sent gzipped, with the file's own type, to
// a request that accepts gzip, and plain to one that does not; nothing outside the folder.
//   node tests/web/serve_check.js
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const zlib = require("zlib");

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "meridel-serve-"));
const plain = Buffer.from("let x = 1;\n".repeat(200));
fs.writeFileSync(path.join(folder, "index.html"), "<!doctype html>\n");
fs.writeFileSync(path.join(folder, "a.js"), plain);
fs.writeFileSync(path.join(folder, "a.js.gz"), zlib.gzipSync(plain));
fs.writeFileSync(path.join(folder, "b.wasm"), Buffer.from([0, 97, 115, 109]));

function get(base, address, headers) {
  return new Promise((resolve, reject) => {
    // The address goes out as written, malformed or not.
    const request = http.request(base + address.replace(/^\//, ""), { headers: headers || {} }, (response) => {
      const parts = [];
      response.on("data", (chunk) => parts.push(chunk));
      response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts) }));
    });
    request.path = address;
    request.on("error", reject);
    request.end();
  });
}

(async () => {
  const server = spawn(process.execPath, [path.join(__dirname, "..", "..", "scripts", "serve-web"), folder], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const base = await new Promise((resolve, reject) => {
    server.stdout.on("data", (chunk) => {
      const m = String(chunk).match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve(m[0]);
    });
    server.on("exit", (code) => reject(new Error(`serve-web ended with ${code}`)));
  });
  const failures = [];
  const expect = (what, ok) => { if (!ok) failures.push(what); };
  try {
    for (const address of ["/%E0%A4%A", "/%", "/a.js%zz"]) {
      const bad = await get(base, address);
      expect(`${address} gets 400 (got ${bad.status})`, bad.status === 400);
      const next = await get(base, "/");
      expect(`the request after ${address} is served (got ${next.status})`, next.status === 200);
    }
    const gz = await get(base, "/a.js", { "Accept-Encoding": "gzip, deflate, br" });
    expect("a.js is sent gzipped to a browser that accepts gzip",
      gz.status === 200 && gz.headers["content-encoding"] === "gzip" && /javascript/.test(gz.headers["content-type"]) &&
      zlib.gunzipSync(gz.body).equals(plain) && Number(gz.headers["content-length"]) === gz.body.length);
    for (const accept of [undefined, "identity", "gzip;q=0, br"]) {
      const raw = await get(base, "/a.js", accept ? { "Accept-Encoding": accept } : {});
      expect(`a.js is sent plain for Accept-Encoding ${accept}`, raw.status === 200 && !raw.headers["content-encoding"] &&
        raw.body.equals(plain));
    }
    const wasm = await get(base, "/b.wasm", { "Accept-Encoding": "gzip" });
    expect("b.wasm, without a .gz, is sent plain as application/wasm",
      wasm.headers["content-type"] === "application/wasm" && !wasm.headers["content-encoding"]);
    for (const address of ["/../serve_check.js", "/%2e%2e/%2e%2e/etc/passwd", "/missing.js"]) {
      const outside = await get(base, address);
      expect(`${address} is not served (got ${outside.status})`, outside.status === 403 || outside.status === 404);
    }
  } finally {
    server.kill();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  if (failures.length) {
    failures.forEach((f) => console.error(`serve-web: FAILED: ${f}`));
    process.exit(1);
  }
  console.log("serve-web: malformed addresses get 400 and the next is served; .gz sent to gzip browsers only");
})().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
