#!/usr/bin/env python3
"""Three loopback download sources serving published trees, with faults injected on demand.

    serve.py --root DIR [--root DIR --root DIR] --ports-file FILE
             [--ports P,P,P] [--tls-cert PEM --tls-key PEM] [--lifetime SECONDS]

One --root is shared by all three servers; three give each server its own. When every socket
listens, FILE is written in one step with {"servers": [p1, p2, p3], "control": p4}. The
process ends when its standard input, if that is a pipe, reaches end of file (its parent went
away) or after --lifetime seconds (default one hour), whichever comes first.

Control interface, plain HTTP with JSON bodies on 127.0.0.1:p4:
    POST /faults   {"server": 0, "path": "/files.xml", "fault": {...}}  ("fault": null clears;
                   "path": "*" applies to every path of that server without a fault of its own)
    POST /release  lets every stalled response go on
    POST /reset    clears faults, the request log and request counts, and releases stalls
    GET  /requests [{"server", "method", "path", "headers", "status"}, ...] in arrival order;
                   header names are lower case

A fault (every key optional; {} serves normally):
    status        answer with this code; outside 200-299 the body is a short text
    body          serve this text (UTF-8) instead of the file
    root          serve the file from this folder instead of the server's root
    corrupt       true: flip the bits of the body's last byte (same size, other digest)
    oversize      append this many bytes, announced in Content-Length
    truncate      announce the whole body but send only this many bytes, then close
    unannounced   true: state no length; the body ends when the connection closes
    stall_after   send the headers and this many bytes, then wait for POST /release or
                  stall_seconds (default 30, at most 300), then send the rest
    stall_trickle_ms  while stalled, send one more byte each this many milliseconds, so that
                  a client's read time-out does not end the stall
    trickle_bytes send the first this many bytes of the body one by one, each trickle_ms
                  milliseconds after the one before (the first that long after the headers)
    redirect      answer 302 (or "status") with this Location
    for_requests  the fault holds for this many matching requests, then "then" (default {})
                  takes over: content that changes between requests
Paths are compared with the request target as sent (still percent-encoded), query removed.
"""

import argparse
import json
import os
import ssl
import stat
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FAULT_KEYS = {"status", "body", "root", "corrupt", "oversize", "truncate", "unannounced",
              "stall_after", "stall_seconds", "stall_trickle_ms", "trickle_bytes", "trickle_ms",
              "redirect", "for_requests", "then"}
CHUNK = 1 << 20
MAX_STALL_SECONDS = 300
IDLE_CONNECTION_SECONDS = 30


class FaultError(ValueError):
    pass


def check_fault(fault):
    if fault is None:
        return
    if not isinstance(fault, dict):
        raise FaultError("a fault is a JSON object or null")
    unknown = set(fault) - FAULT_KEYS
    if unknown:
        raise FaultError(f"unknown fault keys: {sorted(unknown)}")
    for key in ("status", "oversize", "truncate", "stall_after", "stall_seconds", "stall_trickle_ms",
                "trickle_bytes", "trickle_ms", "for_requests"):
        if key in fault and (not isinstance(fault[key], int) or fault[key] < 0):
            raise FaultError(f"{key} must be a non-negative integer")
    for key in ("body", "root", "redirect"):
        if key in fault and not isinstance(fault[key], str):
            raise FaultError(f"{key} must be a string")
    if "then" in fault:
        check_fault(fault["then"])


class Control:
    """Faults, the request log and the stall gate, shared by every server thread."""

    def __init__(self):
        self.lock = threading.Condition()
        self.faults = {}  # (server, path) -> [fault, matching requests so far]
        self.requests = []
        self.release_generation = 0
        self.closing = False

    def set_fault(self, server, path, fault):
        check_fault(fault)
        with self.lock:
            if fault is None:
                self.faults.pop((server, path), None)
            else:
                self.faults[(server, path)] = [fault, 0]

    def take_fault(self, server, path):
        """The fault for this request; each call counts as one request towards for_requests."""
        with self.lock:
            slot = self.faults.get((server, path)) or self.faults.get((server, "*"))
            if slot is None:
                return {}
            fault = slot[0]
            # Bounded by the nesting depth of the fault the test wrote.
            while "for_requests" in fault and slot[1] >= fault["for_requests"]:
                slot[0], slot[1] = fault.get("then", {}), slot[1] - fault["for_requests"]
                fault = slot[0]
            slot[1] += 1
            return fault

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def release(self):
        with self.lock:
            self.release_generation += 1
            self.lock.notify_all()

    def reset(self):
        with self.lock:
            self.faults.clear()
            self.requests.clear()
        self.release()

    def stall(self, seconds, beat=None, beat_ms=0):
        """Waits for POST /release, or until `seconds` have passed; with `beat`, calls it every
        `beat_ms` milliseconds meanwhile, outside the lock, until it returns False."""
        deadline = time.monotonic() + min(seconds, MAX_STALL_SECONDS)
        with self.lock:
            generation = self.release_generation
        while True:
            until = min(deadline, time.monotonic() + beat_ms / 1000) if beat else deadline
            with self.lock:
                while not self.released(generation) and time.monotonic() < until:
                    self.lock.wait(until - time.monotonic())
                if self.released(generation) or time.monotonic() >= deadline:
                    return
            if not beat():
                beat = None

    def released(self, generation):
        return generation != self.release_generation or self.closing


def file_under(root, raw_path):
    """The regular file that a request path names inside root, or None; never leaves root."""
    relative = urllib.parse.unquote(raw_path).lstrip("/")
    root = os.path.realpath(root)
    full = os.path.realpath(os.path.join(root, relative))
    if os.path.commonpath([root, full]) != root or not os.path.isfile(full):
        return None
    return full


class QuietHandler(BaseHTTPRequestHandler):
    """Keeps connections alive like the real sources, drops idle ones, and logs nothing."""
    protocol_version = "HTTP/1.1"
    timeout = IDLE_CONNECTION_SECONDS
    # Headers and body leave in separate writes; with Nagle's rule the body would wait for the
    # client's delayed acknowledgement, some 40 ms per small response.
    disable_nagle_algorithm = True

    def log_message(self, *arguments):
        pass


def make_source_handler(server_index, root, control):
    class SourceHandler(QuietHandler):
        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            self.respond(path, control.take_fault(server_index, path))

        def start_response(self, status):
            # Recorded before anything is sent, so a test sees a request that is still stalled.
            control.record({"server": server_index, "method": self.command, "path": self.path,
                            "headers": {name.lower(): value for name, value in self.headers.items()},
                            "status": status})
            self.send_response(status)

        def respond(self, path, fault):
            if "redirect" in fault:
                self.start_response(fault.get("status", 302))
                self.send_header("Location", fault["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "body" in fault:
                body, source = fault["body"].encode("utf-8"), None
            else:
                body, source = None, file_under(fault.get("root", root), path)
            status = fault.get("status", 200 if body is not None or source else 404)
            if body is None and (source is None or not 200 <= status < 300):
                body, source = f"{status} {path}\n".encode("utf-8"), None
            size = len(body) if body is not None else os.path.getsize(source)
            extra = fault.get("oversize", 0)
            self.start_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            if fault.get("unannounced", False):
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(size + extra))
            self.end_headers()

            limit = size + extra
            if "truncate" in fault:
                limit = min(limit, fault["truncate"])
                self.close_connection = True
            stall_at = fault.get("stall_after")
            trickle = fault.get("trickle_bytes", 0)
            sent = 0
            try:
                for piece in self.pieces(body, source, size, fault.get("corrupt", False), extra):
                    piece = piece[:max(0, limit - sent)]
                    while piece and sent < trickle:
                        time.sleep(fault.get("trickle_ms", 0) / 1000)
                        self.wfile.write(piece[:1])
                        self.wfile.flush()
                        piece, sent = piece[1:], sent + 1
                    if stall_at is not None and sent <= stall_at < sent + len(piece):
                        self.wfile.write(piece[:stall_at - sent])
                        self.wfile.flush()
                        piece, sent = self.wait_out_stall(fault, piece[stall_at - sent:], stall_at)
                        stall_at = None
                    self.wfile.write(piece)
                    sent += len(piece)
                if stall_at is not None:
                    self.wfile.flush()
                    control.stall(fault.get("stall_seconds", 30))
            except OSError:
                # The client went away (or gave up on a stall); nothing more to send it.
                self.close_connection = True

        def wait_out_stall(self, fault, piece, sent):
            """The stall in the middle of `piece`, which goes on after it: with stall_trickle_ms,
            its bytes go out one at a time meanwhile, as long as it has some. What is left of it,
            and the count of bytes sent."""
            def one_byte():
                nonlocal piece, sent
                if not piece:
                    return False
                self.wfile.write(piece[:1])
                self.wfile.flush()
                piece, sent = piece[1:], sent + 1
                return True

            trickle_ms = fault.get("stall_trickle_ms", 0)
            control.stall(fault.get("stall_seconds", 30), one_byte if trickle_ms else None, trickle_ms)
            return piece, sent

        @staticmethod
        def pieces(body, source, size, corrupt, extra):
            """The body in pieces of at most CHUNK bytes, faults applied; never all in memory."""
            def plain():
                if body is not None:
                    for start in range(0, len(body), CHUNK):
                        yield body[start:start + CHUNK]
                    return
                with open(source, "rb") as stream:
                    while piece := stream.read(CHUNK):
                        yield piece

            sent = 0
            for piece in plain():
                sent += len(piece)
                if corrupt and sent == size:
                    piece = piece[:-1] + bytes([piece[-1] ^ 0xFF])
                yield piece
            for start in range(0, extra, CHUNK):
                yield b"\x00" * min(CHUNK, extra - start)

    return SourceHandler


def make_control_handler(control):
    class ControlHandler(QuietHandler):
        def reply(self, status, document):
            data = json.dumps(document).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            if self.path != "/requests":
                return self.reply(404, {"error": f"no such control path {self.path}"})
            with control.lock:
                return self.reply(200, list(control.requests))

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            try:
                document = json.loads(self.rfile.read(length) or b"{}")
                if self.path == "/faults":
                    server = document["server"]
                    if server not in (0, 1, 2):
                        raise FaultError("server must be 0, 1 or 2")
                    control.set_fault(server, document["path"], document.get("fault"))
                elif self.path == "/release":
                    control.release()
                elif self.path == "/reset":
                    control.reset()
                else:
                    return self.reply(404, {"error": f"no such control path {self.path}"})
            except (ValueError, KeyError, TypeError) as error:
                return self.reply(400, {"error": str(error)})
            return self.reply(200, {})

    return ControlHandler


class TlsServer(ThreadingHTTPServer):
    """Wraps each accepted connection in its handler's thread, so a slow handshake blocks
    only that connection."""

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def finish_request(self, request, client_address):
        request.settimeout(IDLE_CONNECTION_SECONDS)
        try:
            wrapped = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(wrapped, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", action="append", required=True)
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--ports", default="0,0,0", help="fixed ports of the three servers")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--lifetime", type=float, default=3600)
    options = parser.parse_args()
    if len(options.root) not in (1, 3):
        parser.error("give one --root for all servers or three, one each")
    roots = options.root * 3 if len(options.root) == 1 else options.root
    ports = [int(port) for port in options.ports.split(",")]
    if len(ports) != 3:
        parser.error("--ports takes three ports")

    context = None
    if options.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.tls_cert, options.tls_key)

    control = Control()
    servers = []
    for index, (root, port) in enumerate(zip(roots, ports)):
        handler = make_source_handler(index, root, control)
        address = ("127.0.0.1", port)
        servers.append(TlsServer(address, handler, context) if context
                       else ThreadingHTTPServer(address, handler))
    servers.append(ThreadingHTTPServer(("127.0.0.1", 0), make_control_handler(control)))
    for server in servers:
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports_document = {"servers": [server.server_address[1] for server in servers[:3]],
                      "control": servers[3].server_address[1]}
    temporary = options.ports_file + ".tmp"
    with open(temporary, "w", encoding="utf-8") as stream:
        json.dump(ports_document, stream)
    os.replace(temporary, options.ports_file)

    # When standard input is a pipe, its end means the parent is gone. Otherwise (a terminal,
    # /dev/null in a script) only the lifetime ends the servers.
    watcher = threading.Thread(target=sys.stdin.buffer.read, daemon=True)
    if stat.S_ISFIFO(os.fstat(sys.stdin.fileno()).st_mode):
        watcher.start()
        watcher.join(options.lifetime)
    else:
        time.sleep(options.lifetime)
    with control.lock:
        control.closing = True
        control.lock.notify_all()
    for server in servers:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
