# Sourced by the development service's benchmarks: the trivial functions they
# deploy, a deploy that waits for the build, and the median of numbers.

# The median of the numbers on standard input, one a line; "nan" for none.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# deploy_function FOLDER ZIP BASE KEY: packs FOLDER into ZIP, uploads it to the
# service at BASE with KEY and waits for its build; prints the small size's
# endpoint.
deploy_function() {
  local folder=$1 zip=$2 base=$3 key=$4 reply
  python3 - "$folder" "$zip" <<'PY'
import os, sys, zipfile
folder, target = sys.argv[1], sys.argv[2]
top = os.path.basename(folder)
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            archive.write(path, os.path.join(top, os.path.relpath(path, folder)))
PY
  reply=$(curl -sS -H "x-qf-apikey: $key" -F "file=@$zip" "$base/core-service/v1/upload")
  python3 - "$reply" "$base" "$key" "${0##*/}" <<'PY'
import json, sys, time, urllib.request
reply, base, key, program = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
small = reply["deployedDetails"][0]
status_url = f"{base}/core-service/v1/upload/{small['opid']}/{reply['function_id']}"
for _ in range(200):
    request = urllib.request.Request(status_url, headers={"x-qf-apikey": key})
    try:
        status = json.load(urllib.request.urlopen(request))["status"]
    except Exception as error:
        sys.exit(f"{program}: the build failed: {error}")
    if status == "DEPLOYED":
        break
    time.sleep(0.5)
path = small["urlLocation"][small["urlLocation"].index("/fn-"):]
print(base + path)
PY
}

bench_spec() {
  printf '{"name": "Bench", "shortname": "%s", "runtime": "%s", "entrypoint": "%s", "description": "bench",
  "requirements": {"requestType": "GET", "inputType": "NONE", "outputType": "JSON"}}\n' "$1" "$2" "$3"
}

# write_bench_functions WORK: a Python, a Node.js and a Go function that answer
# at once, in WORK/bench-python, bench-node and bench-go; the Python one sleeps
# first when called with ?sleep=SECONDS and answers N bytes with ?bytes=N.
write_bench_functions() {
  local work=$1
  mkdir -p "$work/bench-python" "$work/bench-node" "$work/bench-go"
  bench_spec bench-python python311 handle >"$work/bench-python/quelmspec.json"
  printf 'import time\n\ndef handle(request):\n    if "sleep" in request.args:\n        time.sleep(float(request.args["sleep"]))\n    if "bytes" in request.args:\n        return b"x" * int(request.args["bytes"])\n    return {"ok": True}\n' >"$work/bench-python/main.py"
  bench_spec bench-node nodejs20 handle >"$work/bench-node/quelmspec.json"
  printf 'exports.handle = (req, res) => res.json({ ok: true });\n' >"$work/bench-node/index.js"
  bench_spec bench-go go119 Handle >"$work/bench-go/quelmspec.json"
  printf 'module bench.test/function\n\ngo 1.19\n' >"$work/bench-go/go.mod"
  printf 'package function\n\nimport "net/http"\n\nfunc Handle(w http.ResponseWriter, r *http.Request) {\n\tw.Header().Set("Content-Type", "application/json")\n\tw.Write([]byte(`{"ok":true}`))\n}\n' >"$work/bench-go/function.go"
}
