#!/usr/bin/env bash
# make-corpus.sh - builds a reproducible function-project tree for the packaging
# benchmark (bench/zip.sh).
#
# Usage: bench/make-corpus.sh [--small] [--force] OUTDIR
#
#   full mode (default): ~115 MB / ~11,900 files that a packer should include,
#                         plus node_modules/ (top level and nested), .git/ and .idea/
#                         that a packer is expected to leave out.
#   --small:              ~2 MB / ~320 files to pack, same layout, for quick runs.
#   --force:              rebuild even if OUTDIR already holds a finished corpus.
#
# Content comes only from pinned npm tarballs (checked by SHA-1) and from text and
# pseudo-random bytes generated here with fixed seeds; nothing is copied from the
# host system. Every file and directory gets the same fixed modification time, so
# two runs give byte-identical packed content. The digest printed at the end covers
# every packed file and directory: its path, type, mode, modification time, size
# and content; the .git/ left out of packing is built reproducibly as well.
#
# Idempotent: a finished corpus carries node_modules/.corpus-manifest; running again
# with the same mode (and an unchanged script) re-checks the packed part against the
# manifest's digest and leaves it alone when it matches. A half-built, altered or
# different-mode corpus made by this script is replaced; any other non-empty OUTDIR
# is refused.
#
# Packers that leave out every path containing .git, .idea, vendor, node_modules or
# .temp-repo anywhere (the whole path, not just names below OUTDIR) pack nothing when
# OUTDIR's own path contains one of those words: the script warns about such a path.
#
# Needs: bash, npm + node (the npm registry must be reachable on the first run),
# tar, gzip, sha1sum, sha256sum, find, sort, touch; git (optional, for a real .git/).
#
# Environment: CORPUS_TARBALLS=dir keeps the downloaded tarballs between runs
# (default: a temporary directory removed on exit).

set -euo pipefail
umask 022
export LC_ALL=C

CORPUS_VERSION=1
FIXED_EPOCH=1714564800            # 2024-05-01T12:00:00Z
SHORTNAME=bench-fn

mode=full force=0 out=
while [ $# -gt 0 ]; do
  case "$1" in
    --small) mode=small ;;
    --full) mode=full ;;
    --force) force=1 ;;
    -h|--help) sed -n '2,/^$/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    -*) echo "make-corpus: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$out" ] || { echo "make-corpus: one output directory only" >&2; exit 2; }; out=$1 ;;
  esac
  shift
done
[ -n "$out" ] || { echo "usage: $0 [--small] [--force] OUTDIR" >&2; exit 2; }

for tool in npm node tar gzip sha1sum sha256sum find sort touch; do
  command -v "$tool" >/dev/null || { echo "make-corpus: $tool is required" >&2; exit 1; }
done

script_sum=$(sha256sum < "${BASH_SOURCE[0]}" | cut -c1-12)
stamp_line="make-corpus v$CORPUS_VERSION-$script_sum mode=$mode"
manifest_rel=node_modules/.corpus-manifest
EXCLUDED_RE='\.git|\.idea|vendor|node_modules|\.temp-repo'

# Entries of the packed part, run from the corpus root: excluded folders are pruned
# at any depth. packed_list gives "TYPE<TAB>PATH<TAB>MODE<TAB>MTIME<TAB>SIZE" lines
# (size 0 for directories; the root itself is the line with an empty path), sorted
# by path; packed_digest hashes that list together with the content of every file.
packed_find() {
  find . \( -name node_modules -o -name .git -o -name .idea -o -name vendor -o -name .temp-repo \) -prune \
       -o "$@"
}
packed_list() {
  packed_find \( -type f -printf 'f\t%P\t%m\t%T@\t%s\n' -o -type d -printf 'd\t%P\t%m\t%T@\t0\n' \
                 -o -printf '?\t%P\t%m\t%T@\t%s\n' \) | sort -t"$(printf '\t')" -k2,2
}
packed_digest() {
  {
    packed_list
    packed_find -type f -print0 | sort -z | xargs -0 -r sha256sum
  } | sha256sum | cut -c1-16
}
manifest_summary() { # the lines printed after a build or a successful re-check
  sed -n '2,$p' "$out/$manifest_rel"
}

case "$(cd "$(dirname -- "$out")" 2>/dev/null && pwd)/$(basename -- "$out")" in
  *.git*|*.idea*|*vendor*|*node_modules*|*.temp-repo*)
    echo "make-corpus: warning: the path of $out contains an excluded word; a packer that matches" \
         "the whole path will leave every file out" >&2 ;;
esac

if [ -f "$out/$manifest_rel" ] && [ "$force" = 0 ] && head -n1 "$out/$manifest_rel" | grep -qx "$stamp_line"; then
  want=$(sed -n 's/^digest //p' "$out/$manifest_rel")
  have=$(cd "$out" && packed_digest)
  if [ -n "$want" ] && [ "$want" = "$have" ]; then
    echo "make-corpus: $out is already a finished $mode corpus (digest re-checked)"
    manifest_summary
    exit 0
  fi
  echo "make-corpus: $out was altered since it was built (digest $have, expected $want); rebuilding" >&2
fi
if [ -e "$out" ]; then
  if [ -d "$out" ] && [ -z "$(ls -A "$out")" ]; then
    :
  elif [ -f "$out/$manifest_rel" ] || [ -f "$out/.corpus-building" ]; then
    rm -rf -- "$out"
  else
    echo "make-corpus: $out exists and was not made by this script; refusing to touch it" >&2
    exit 1
  fi
fi

# ---------------------------------------------------------------- tarballs
# name@version  tarball-file  sha1 (the registry's dist.shasum)
PACKAGES=(
  "typescript@5.4.5 typescript-5.4.5.tgz 42ccef2c571fdbd0f6718b1d1f5e6e5ef006f611"
  "lodash@4.17.21 lodash-4.17.21.tgz 679591c564c3bffaae8454cf0b3df370c3d6911c"
  "date-fns@3.6.0 date-fns-3.6.0.tgz f20ca4fe94f8b754951b24240676e8618c0206bf"
  "rxjs@7.8.1 rxjs-7.8.1.tgz 6f6f3d99ea8044291efd92e7c7fcf562c4057543"
  "moment@2.30.1 moment-2.30.1.tgz f8c91c07b7a786e30c59926df530b4eac96974ae"
  "three@0.164.1 three-0.164.1.tgz b742f76bd8dfd3736ba0d86a12dfddb73c5cdcc0"
  "@fortawesome/fontawesome-free@6.5.2 fortawesome-fontawesome-free-6.5.2.tgz 310fe90cb5a8dee9698833171b98e7835404293d"
)

cleanup_dirs=()
cleanup() { local d; for d in "${cleanup_dirs[@]}"; do rm -rf -- "$d"; done; }
trap cleanup EXIT

if [ -n "${CORPUS_TARBALLS:-}" ]; then
  tarballs=$CORPUS_TARBALLS
  mkdir -p "$tarballs"
else
  tarballs=$(mktemp -d)
  cleanup_dirs+=("$tarballs")
fi

fetch_all() {
  local entry spec file sha need=()
  for entry in "${PACKAGES[@]}"; do
    read -r spec file sha <<<"$entry"
    if [ ! -f "$tarballs/$file" ] || ! echo "$sha  $tarballs/$file" | sha1sum -c --status; then
      rm -f "$tarballs/$file"
      need+=("$spec")
    fi
  done
  if [ ${#need[@]} -gt 0 ]; then
    (cd "$tarballs" && npm pack --silent "${need[@]}" >/dev/null)
  fi
  for entry in "${PACKAGES[@]}"; do
    read -r spec file sha <<<"$entry"
    echo "$sha  $tarballs/$file" | sha1sum -c --status ||
      { echo "make-corpus: checksum mismatch for $spec ($file)" >&2; exit 1; }
  done
}

tarball_of() { # name@version -> path
  local entry spec file sha
  for entry in "${PACKAGES[@]}"; do
    read -r spec file sha <<<"$entry"
    [ "$spec" = "$1" ] && { echo "$tarballs/$file"; return; }
  done
  echo "make-corpus: unknown package $1" >&2; exit 1
}

# extract PKG DEST [tar member patterns...]: unpack the package's files (below its
# top "package/" folder) into DEST, optionally only the listed members.
extract() {
  local pkg=$1 dest=$2; shift 2
  mkdir -p "$dest"
  tar -xzf "$(tarball_of "$pkg")" -C "$dest" --strip-components=1 \
      --no-same-owner --no-same-permissions --wildcards --no-wildcards-match-slash "$@"
}

fetch_all

# ---------------------------------------------------------------- build
mkdir -p "$out"
out=$(cd "$out" && pwd)
touch "$out/.corpus-building"
cd "$out"

# Deterministic incompressible bytes (AES-128-CTR keystream, key from a fixed label):
# stand-ins for already-compressed media such as images and video.
blobs() { # dir name-prefix size...
  node - "$@" <<'EOF'
const crypto = require('crypto'), fs = require('fs'), path = require('path');
const [dir, prefix, ...sizes] = process.argv.slice(2);
fs.mkdirSync(dir, { recursive: true });
sizes.forEach((s, i) => {
  const n = String(i + 1).padStart(2, '0');
  const key = crypto.createHash('sha256').update(`corpus-blob-${prefix}-${n}`).digest().subarray(0, 16);
  const c = crypto.createCipheriv('aes-128-ctr', key, Buffer.alloc(16));
  const data = Buffer.concat([c.update(Buffer.alloc(Number(s))), c.final()]);
  fs.writeFileSync(path.join(dir, `${prefix}-${n}.bin`), data);
});
EOF
}

# --- top-level project files
cat > quelmspec.json <<EOF
{
  "name": "Benchmark function",
  "\$quelmspecversion": "v1.0.0",
  "shortname": "$SHORTNAME",
  "runtime": "nodejs20",
  "entrypoint": "handler",
  "description": "Synthetic project used to measure packaging and upload.",
  "requirements": {
    "requestType": "POST",
    "inputType": "JSON",
    "outputType": "JSON"
  },
  "tags": ["benchmark"]
}
EOF
cat > package.json <<EOF
{
  "name": "$SHORTNAME",
  "version": "1.0.0",
  "private": true,
  "main": "index.js",
  "dependencies": {
    "date-fns": "3.6.0",
    "lodash": "4.17.21",
    "moment": "2.30.1",
    "rxjs": "7.8.1"
  },
  "devDependencies": {
    "typescript": "5.4.5"
  }
}
EOF
cat > index.js <<'EOF'
'use strict';
const { route } = require('./src/router');

exports.handler = async (req, res) => {
  const started = Date.now();
  try {
    const body = typeof req.body === 'string' ? JSON.parse(req.body) : (req.body || {});
    const result = await route(body.action || 'ping', body);
    res.status(200).json({ ok: true, result, ms: Date.now() - started });
  } catch (err) {
    res.status(500).json({ ok: false, error: String(err && err.message || err) });
  }
};
EOF
cat > README.md <<EOF
# $SHORTNAME

A function project used as a packaging benchmark. Sources live in \`src/\`,
static files in \`assets/\`. Dependencies are installed into \`node_modules/\`.

| path | content |
|---|---|
| src/handlers | request handlers |
| src/lib | bundled third-party libraries |
| assets | fonts, icons, media |
EOF
cat > tsconfig.json <<'EOF'
{
  "compilerOptions": {
    "target": "ES2022",
    "module": "commonjs",
    "strict": true,
    "outDir": "dist",
    "rootDir": "src"
  },
  "include": ["src/**/*.ts"]
}
EOF
printf 'LOG_LEVEL=info\nREGION=eu-west-1\nFEATURE_FLAGS=alpha,beta\n' > .env

# --- src/: handlers and a router (generated text)
mkdir -p src/handlers
handler_count=24
{
  echo "'use strict';"
  echo "const handlers = {"
  for i in $(seq -w 1 $handler_count); do echo "  action$i: require('./handlers/handler-$i'),"; done
  echo "};"
  echo "exports.route = async (action, body) => {"
  echo "  const h = handlers[action];"
  echo "  if (!h) return { pong: true };"
  echo "  return h.run(body);"
  echo "};"
} > src/router.js
for i in $(seq -w 1 $handler_count); do
  {
    echo "'use strict';"
    echo "// Handler $i: validates its input, transforms records and returns a summary."
    echo "const FIELDS_$i = ["
    for j in $(seq 1 $((10#$i * 3))); do echo "  { name: 'field_${i}_$j', type: '$([ $((j % 3)) = 0 ] && echo number || echo string)', required: $([ $((j % 2)) = 0 ] && echo true || echo false) },"; done
    echo "];"
    cat <<EOF
function validate(record) {
  const errors = [];
  for (const f of FIELDS_$i) {
    const v = record[f.name];
    if (v === undefined || v === null) { if (f.required) errors.push(\`missing \${f.name}\`); continue; }
    if (typeof v !== f.type) errors.push(\`\${f.name} should be \${f.type}\`);
  }
  return errors;
}
exports.run = async (body) => {
  const records = Array.isArray(body.records) ? body.records : [];
  const invalid = records.map(validate).filter((e) => e.length > 0);
  return { handler: $((10#$i)), total: records.length, invalid: invalid.length };
};
EOF
  } > "src/handlers/handler-$i.js"
done
cat > src/types.ts <<'EOF'
export interface Request { action?: string; records?: Array<Record<string, unknown>>; }
export interface Summary { handler: number; total: number; invalid: number; }
EOF

# --- excluded folders (left out by the packer; present in the tree)
mkdir -p .idea
printf '<?xml version="1.0" encoding="UTF-8"?>\n<project version="4"/>\n' > .idea/misc.xml
printf '<?xml version="1.0" encoding="UTF-8"?>\n<project version="4"/>\n' > .idea/modules.xml

if [ "$mode" = full ]; then
  # bundled libraries under src/lib
  extract typescript@5.4.5 src/lib/typescript
  extract lodash@4.17.21 src/lib/lodash
  extract date-fns@3.6.0 src/lib/date-fns
  extract rxjs@7.8.1 src/lib/rxjs
  extract moment@2.30.1 src/lib/moment
  extract three@0.164.1 src/lib/three
  # assets: icon set with css, svgs and web fonts; incompressible media
  extract @fortawesome/fontawesome-free@6.5.2 assets/icons
  blobs assets/media media 2097152 1572864 1048576 1048576 786432 786432 524288 524288 524288 262144 262144 131072 131072 65536 65536 32768
  # installed dependencies (left out by the packer)
  extract typescript@5.4.5 node_modules/typescript
  extract lodash@4.17.21 node_modules/lodash
  extract date-fns@3.6.0 node_modules/date-fns
  extract rxjs@7.8.1 node_modules/rxjs
  extract moment@2.30.1 node_modules/moment
  extract lodash@4.17.21 src/tools/node_modules/lodash
else
  extract lodash@4.17.21 src/lib/lodash 'package/[a-m]*.js' 'package/LICENSE' 'package/package.json'
  extract moment@2.30.1 src/lib/moment 'package/moment.js' 'package/min/moment.min.js' 'package/LICENSE' 'package/package.json'
  extract @fortawesome/fontawesome-free@6.5.2 assets/icons 'package/webfonts/*.woff2' 'package/css/all.css' 'package/LICENSE.txt' 'package/svgs/solid/a*.svg'
  blobs assets/media media 262144 131072
  extract lodash@4.17.21 node_modules/lodash
  extract moment@2.30.1 src/tools/node_modules/moment 'package/moment.js' 'package/package.json'
fi
cat > src/tools/build.js <<'EOF'
'use strict';
// Local helper scripts; their own dependencies stay in this folder's node_modules.
console.log('nothing to build');
EOF

# Nothing that should be packed may contain an excluded word anywhere in its path.
bad=$(find . \( -name node_modules -o -name .git -o -name .idea \) -prune -o -print |
      grep -E "$EXCLUDED_RE" || true)
if [ -n "$bad" ]; then
  echo "make-corpus: packed paths contain excluded words:" >&2; echo "$bad" | head >&2; exit 1
fi

# --- fixed times everywhere, then .git/ (a real repository of the packed files)
rm -f .corpus-building
find . -depth -exec touch -h -d "@$FIXED_EPOCH" {} +
touch "$out/.corpus-building"
if command -v git >/dev/null; then
  export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.invalid
  export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.invalid
  export GIT_AUTHOR_DATE="@$FIXED_EPOCH +0000" GIT_COMMITTER_DATE="@$FIXED_EPOCH +0000"
  export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null   # no host settings in the result
  git -c init.defaultBranch=main init -q .
  printf 'node_modules/\n.idea/\n.corpus-building\n' >> .git/info/exclude
  git add -A
  git -c commit.gpgsign=false -c gc.auto=0 commit -q -m "Initial project"
  # One delta-search thread: a threaded search makes a different pack on every run.
  git -c gc.auto=0 -c pack.threads=1 gc -q
else
  blobs .git/objects/pack pack 8388608 4194304
  printf 'ref: refs/heads/main\n' > .git/HEAD
fi
rm -f .corpus-building
touch -h -d "@$FIXED_EPOCH" "$out"

# --- manifest of the packed part (excluded folders pruned at any depth)
list=$(packed_list)
files=$(awk -F'\t' '$1 == "f"' <<<"$list" | wc -l)
dirs=$(awk -F'\t' '$1 == "d"' <<<"$list" | wc -l)     # the root included
others=$(awk -F'\t' '$1 == "?"' <<<"$list" | wc -l)
[ "$others" = 0 ] || { echo "make-corpus: packed part holds $others entries that are neither files nor directories" >&2; exit 1; }
bytes=$(awk -F'\t' '$1 == "f" {s += $5} END {print s + 0}' <<<"$list")
digest=$(packed_digest)
ex_files=$(find . -type f | wc -l); ex_files=$((ex_files - files))
ex_bytes=$(find . -type f -printf '%s\n' | awk '{s += $1} END {print s}'); ex_bytes=$((ex_bytes - bytes))
{
  echo "$stamp_line"
  echo "files $files"
  echo "dirs $dirs"
  echo "bytes $bytes"
  echo "digest $digest"
  echo "excluded_files $ex_files"
  echo "excluded_bytes $ex_bytes"
} > "$out/$manifest_rel.tmp"
touch -d "@$FIXED_EPOCH" "$out/$manifest_rel.tmp"
mv "$out/$manifest_rel.tmp" "$out/$manifest_rel"
touch -h -d "@$FIXED_EPOCH" "$out/node_modules"

echo "make-corpus: built $mode corpus in $out"
manifest_summary
