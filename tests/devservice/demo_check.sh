#!/usr/bin/env bash
# Runs the demo end to end and checks that every step of the road showed its
# result and that nothing of the run was left behind.
set -uo pipefail
source_dir=$1

output=$("$source_dir/scripts/demo" 2>&1)
status=$?
printf '%s\n' "$output"
[ $status -eq 0 ] || { echo "demo_check: the demo ended with status $status"; exit 1; }

failed=0
for expected in \
  "Running in development mode" \
  "Secret Key written to file .rirederud" \
  "Token details:" \
  "Project created successfully!" \
  "Function is a new function, and is currently deploying." \
  "Operation is complete, function(s) is ready to be used!" \
  "Function URL: http://127.0.0.1:" \
  "/console/function/hello-demo" \
  '{"message":"Hello, Ada!"}' \
  ": the build failed: building the Go package failed" \
  "syntax error" \
  "call hello-demo small GET / 200" \
  "Function hello-demo exists: true" \
  "Support ID: bb-" \
  "Bad Builds:" \
  "Function Name: image-resize" \
  "User created, password set too:" \
  "ada@example.test" \
  "GET /core-service/v1/entity 200"; do
  if ! grep -qF -- "$expected" <<<"$output"; then
    echo "demo_check: missing from the demo's output: $expected"
    failed=1
  fi
done
if grep -qF "Unknown command" <<<"$output"; then
  echo "demo_check: a command of the demo is not available"
  failed=1
fi
if [ -e "${RIREDERUD_DEMO_TEMPLATES_REPO:-$source_dir/build-demo/templates.git}" ]; then
  echo "demo_check: the templates repository was left behind"
  failed=1
fi
exit $failed
