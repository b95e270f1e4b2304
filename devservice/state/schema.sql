-- The service's tables. Every statement may run again on an existing
-- database: tables are created only where missing.
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  api_key TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  name TEXT NOT NULL,
  email TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (account_id, email)
);
CREATE TABLE IF NOT EXISTS items (
  id INTEGER PRIMARY KEY,
  account_id INTEGER REFERENCES accounts(id),
  function_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL,
  owner TEXT NOT NULL,
  owner_description TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  active INTEGER NOT NULL,
  published INTEGER NOT NULL,
  avg_rating INTEGER NOT NULL,
  rating_count INTEGER NOT NULL,
  tags TEXT NOT NULL,
  ai INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS versions (
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL REFERENCES items(id),
  version INTEGER NOT NULL,
  release_date TEXT NOT NULL,
  runtime TEXT NOT NULL,
  entry_point TEXT NOT NULL,
  description TEXT NOT NULL,
  requirements TEXT NOT NULL,
  readme TEXT NOT NULL,
  changelog TEXT NOT NULL,
  archive_size INTEGER NOT NULL DEFAULT 0,
  UNIQUE (item_id, version)
);
CREATE TABLE IF NOT EXISTS sizes (
  version_id INTEGER NOT NULL REFERENCES versions(id),
  size TEXT NOT NULL,
  function_id TEXT NOT NULL,
  opid TEXT UNIQUE,
  polls INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS bad_builds (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  build_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  function_id TEXT NOT NULL,
  error_message TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS builds (
  version_id INTEGER PRIMARY KEY REFERENCES versions(id),
  state TEXT NOT NULL,
  bad_build_id TEXT NOT NULL DEFAULT '',
  error_output TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS usage (
  size_function_id TEXT PRIMARY KEY,
  invocations INTEGER NOT NULL,
  total_nanoseconds INTEGER NOT NULL
);
-- The console and the gateway look up a version's sizes.
CREATE INDEX IF NOT EXISTS sizes_by_version ON sizes(version_id);
