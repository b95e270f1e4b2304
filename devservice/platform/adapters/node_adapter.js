'use strict';
// Hosts a Node.js function for the development service.
//
//   node_adapter.js --check MODULE ENTRY   load the module, check the entry point is an exported function
//   node_adapter.js --serve MODULE ENTRY   serve it over HTTP on a loopback port
//
// When serving, the port is written on descriptor 3 once the socket listens.
// Only Node's own modules are used.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

function fail(message) {
  process.stderr.write(message + '\n');
  process.exit(1);
}

function loadEntry(moduleFile, entryName) {
  const exported = require(path.resolve(moduleFile));
  const entry = exported && exported[entryName];
  if (entry === undefined) fail(`entry point ${entryName} is not exported by ${moduleFile}`);
  if (typeof entry !== 'function') fail(`entry point ${entryName} exported by ${moduleFile} is not a function`);
  return entry;
}

function isJson(contentType) {
  return /^application\/([\w.+-]*\+)?json\b/i.test(contentType || '');
}

function makeRequest(incoming, body) {
  const url = new URL(incoming.url, 'http://function.invalid');
  const query = {};
  for (const [name, value] of url.searchParams) {
    if (!(name in query)) query[name] = value;
  }
  let parsed = body;
  if (isJson(incoming.headers['content-type']) && body.length > 0) {
    try {
      parsed = JSON.parse(body.toString('utf8'));
    } catch {
      parsed = body;
    }
  }
  return { method: incoming.method, path: url.pathname, url: incoming.url, query, headers: incoming.headers, body: parsed };
}

function makeResponse(outgoing) {
  const res = {
    statusCode: 200,
    headers: {},
    sent: false,
    status(code) { this.statusCode = code; return this; },
    set(name, value) { this.headers[name.toLowerCase()] = String(value); return this; },
    get(name) { return this.headers[name.toLowerCase()]; },
    json(value) {
      if (!this.headers['content-type']) this.set('Content-Type', 'application/json');
      return this.send(JSON.stringify(value));
    },
    send(value) {
      if (this.sent) return this;
      if (value !== null && typeof value === 'object' && !Buffer.isBuffer(value)) return this.json(value);
      this.sent = true;
      let payload;
      if (Buffer.isBuffer(value)) {
        payload = value;
        if (!this.headers['content-type']) this.set('Content-Type', 'application/octet-stream');
      } else {
        payload = Buffer.from(value === undefined ? '' : String(value));
        if (!this.headers['content-type']) this.set('Content-Type', 'text/html; charset=utf-8');
      }
      this.headers['content-length'] = String(payload.length);
      outgoing.writeHead(this.statusCode, this.headers);
      outgoing.end(payload);
      return this;
    },
    end(value) { return this.send(value); },
  };
  return res;
}

function failCall(res, error) {
  process.stderr.write((error && error.stack ? error.stack : String(error)) + '\n');
  if (!res.sent) {
    res.status(500).json({ errorId: 'function-error', errorMessage: 'the function raised an exception' });
  }
}

function serve(moduleFile, entryName) {
  const entry = loadEntry(moduleFile, entryName);
  const server = http.createServer((incoming, outgoing) => {
    const chunks = [];
    incoming.on('data', (chunk) => chunks.push(chunk));
    incoming.on('end', () => {
      const res = makeResponse(outgoing);
      try {
        const result = entry(makeRequest(incoming, Buffer.concat(chunks)), res);
        if (result && typeof result.then === 'function') result.catch((error) => failCall(res, error));
      } catch (error) {
        failCall(res, error);
      }
    });
  });
  server.keepAliveTimeout = 60000;
  server.listen(0, '127.0.0.1', () => {
    fs.writeSync(3, `${server.address().port}\n`);
    fs.closeSync(3);
  });
}

const [mode, moduleFile, entryName] = process.argv.slice(2);
if (process.argv.length !== 5 || (mode !== '--check' && mode !== '--serve')) {
  fail('usage: node_adapter.js --check|--serve MODULE ENTRY');
}
if (mode === '--check') {
  loadEntry(moduleFile, entryName);
} else {
  serve(moduleFile, entryName);
}
