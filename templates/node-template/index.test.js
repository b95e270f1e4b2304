'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { hello } = require('./index');

function call(body) {
  const reply = {};
  const res = {
    status(code) { reply.status = code; return this; },
    json(value) { reply.body = value; return this; },
  };
  hello({ body }, res);
  return reply;
}

test('greets by name, or the world', () => {
  assert.deepStrictEqual(call({ name: 'Ada' }), { status: 200, body: { message: 'Hello, Ada!' } });
  assert.deepStrictEqual(call(undefined), { status: 200, body: { message: 'Hello, world!' } });
});
