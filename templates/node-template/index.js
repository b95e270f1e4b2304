'use strict';

// The function's entry point: answers a JSON body {"name": "Ada"} with a greeting.
exports.hello = (req, res) => {
  const name = (req.body && typeof req.body.name === 'string' && req.body.name) || 'world';
  res.status(200).json({ message: `Hello, ${name}!` });
};
