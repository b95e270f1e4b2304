"""Hosts a Python function for the development service.

  python_adapter.py --check MODULE ENTRY   import the module, check the entry point
  python_adapter.py --serve MODULE ENTRY   serve it over HTTP on a loopback port

When serving, the port is written on descriptor 3 once the socket listens.
Only the standard library is used.
"""

import collections.abc
import http.server
import importlib
import importlib.metadata
import importlib.util
import json
import os
import re
import sys
import traceback
import urllib.parse


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


# A requirement this service can check: a module name with optional extras,
# versions and environment marker ("requests[socks]>=2.0; python_version>'3'").
PLAIN_REQUIREMENT = re.compile(
    r"(?P<name>[A-Za-z0-9](?:[A-Za-z0-9._-]*[A-Za-z0-9])?)\s*"
    r"(?:\[[A-Za-z0-9._,\s-]*\])?\s*"
    r"(?:(?:===|==|!=|<=|>=|~=|<|>)\s*[A-Za-z0-9.*+!_-]+\s*"
    r"(?:,\s*(?:===|==|!=|<=|>=|~=|<|>)\s*[A-Za-z0-9.*+!_-]+\s*)*)?"
    r"(?:;[^#]*)?"
)


def requirement_names(path):
    """The module names of requirements.txt; fails on a line that is not one."""
    names = []
    if not os.path.exists(path):
        return names
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            # As pip reads it: a comment starts at a # that opens the line or follows a space.
            line = re.sub(r"(^|\s)#.*", "", line).strip()
            if not line:
                continue
            match = PLAIN_REQUIREMENT.fullmatch(line)
            if not match:
                fail(
                    f"requirements.txt line {number}: {line} is not supported: the development service "
                    "checks module names with optional versions only (no VCS address, URL, path or option)"
                )
            names.append(match.group("name"))
    return names


def importable(name):
    try:
        importlib.metadata.distribution(name)
        return True
    except importlib.metadata.PackageNotFoundError:
        pass
    module = re.sub(r"[-.]", "_", name)
    return importlib.util.find_spec(module) is not None or importlib.util.find_spec(module.lower()) is not None


def load_entry(module_name, entry_name):
    sys.path.insert(0, os.getcwd())
    module = importlib.import_module(module_name)
    entry = getattr(module, entry_name, None)
    if entry is None:
        fail(f"entry point {entry_name} is not defined in {module_name}.py")
    if not callable(entry):
        fail(f"entry point {entry_name} in {module_name}.py is not callable")
    return entry


def check(module_name, entry_name):
    missing = [name for name in requirement_names("requirements.txt") if not importable(name)]
    if missing:
        fail("requirements.txt: not installed on this machine: " + ", ".join(missing))
    if not os.path.exists(module_name + ".py"):
        fail(f"the entry module {module_name}.py is missing")
    load_entry(module_name, entry_name)


class Args(dict):
    """Query parameters: the first value of each name, all of them by getlist."""

    def __init__(self, query):
        self._all = urllib.parse.parse_qs(query, keep_blank_values=True)
        super().__init__({name: values[0] for name, values in self._all.items()})

    def getlist(self, name):
        return list(self._all.get(name, []))


class Request:
    def __init__(self, method, path, query, headers, data):
        self.method = method
        self.path = path
        self.query_string = query
        self.args = Args(query)
        self.headers = headers
        self.data = data

    def get_json(self, silent=False):
        try:
            return json.loads(self.data or b"null")
        except ValueError:
            if silent:
                return None
            raise


def as_reply(result):
    """Status, headers and payload; the payload is bytes, or an iterator of
    pieces when the function streams its answer."""
    status, headers, body = 200, {}, result
    if isinstance(result, tuple):
        body = result[0]
        status = int(result[1]) if len(result) > 1 else 200
        headers = dict(result[2]) if len(result) > 2 else {}
    if isinstance(body, collections.abc.Iterator):
        payload, content_type = body, "application/octet-stream"
    elif isinstance(body, (dict, list)):
        payload, content_type = json.dumps(body).encode(), "application/json"
    elif isinstance(body, (bytes, bytearray)):
        payload, content_type = bytes(body), "application/octet-stream"
    elif body is None:
        payload, content_type = b"", "text/plain; charset=utf-8"
    else:
        payload, content_type = str(body).encode(), "text/plain; charset=utf-8"
    if not any(name.lower() == "content-type" for name in headers):
        headers["Content-Type"] = content_type
    return status, headers, payload


def handler_for(entry):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # A streamed answer leaves in several writes; without this each piece
        # waits for the caller's delayed acknowledgement.
        disable_nagle_algorithm = True

        def read_chunked_body(self):
            pieces = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(pieces)
                pieces.append(self.rfile.read(size))
                self.rfile.readline()

        def read_body(self):
            # The service passes a caller's chunked body on as it comes.
            if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
                return self.read_chunked_body()
            length = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(length) if length > 0 else b""

        def handle_call(self):
            path, _, query = self.path.partition("?")
            data = self.read_body()
            try:
                status, headers, payload = as_reply(entry(Request(self.command, path, query, self.headers, data)))
            except MemoryError:
                print("the function ran out of memory", file=sys.stderr)
                os._exit(70)
            except Exception:
                traceback.print_exc()
                status, headers = 500, {"Content-Type": "application/json"}
                payload = json.dumps({"errorId": "function-error", "errorMessage": "the function raised an exception"}).encode()
            streamed = isinstance(payload, collections.abc.Iterator)
            self.send_response(status)
            for name, value in headers.items():
                if name.lower() not in ("content-length", "transfer-encoding"):
                    self.send_header(name, str(value))
            if streamed:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(len(payload)))
            if streamed or self.command == "HEAD":
                self.end_headers()
                if streamed and self.command != "HEAD":
                    self.send_pieces(payload)
                return
            # A whole answer leaves in one write, head and body together.
            self._headers_buffer.append(b"\r\n" + payload)
            self.flush_headers()

        def send_pieces(self, pieces):
            """Sends each piece as soon as the function gives it. A function that
            fails midway leaves the answer unfinished, and the connection is
            closed, so the caller sees it is cut short."""
            try:
                for piece in pieces:
                    data = piece.encode() if isinstance(piece, str) else bytes(piece)
                    if data:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            except MemoryError:
                print("the function ran out of memory", file=sys.stderr)
                os._exit(70)
            except Exception:
                traceback.print_exc()
                self.close_connection = True
                return
            self.wfile.write(b"0\r\n\r\n")

        do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_call

        def log_message(self, format, *args):
            pass

    return Handler


def serve(module_name, entry_name):
    entry = load_entry(module_name, entry_name)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(entry))
    server.daemon_threads = True
    with os.fdopen(3, "w") as report:
        report.write(f"{server.server_address[1]}\n")
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("--check", "--serve"):
        fail("usage: python_adapter.py --check|--serve MODULE ENTRY")
    (check if sys.argv[1] == "--check" else serve)(sys.argv[2], sys.argv[3])
