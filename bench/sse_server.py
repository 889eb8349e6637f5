"""A small event-stream server for the log-following benchmark.

Every GET gets the same runtime log stream: EVENTS "log" events and a closing "end" event, each
event written to the socket on its own as the platform flushes every line ("flush" mode), or
the whole stream handed to the socket at once ("burst" mode, the client's own ceiling).
Prints the port it listens on, then serves until killed.

    python3 sse_server.py EVENTS flush|burst
"""

import json
import socket
import socketserver
import sys
import threading

HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
        b"Connection: close\r\n\r\n")


def make_events(count):
    out = []
    for i in range(count):
        # A busy service: a thousand lines to the second.
        sec = i // 1000
        stamp = f"2026-05-01T{10 + sec // 3600 % 14:02d}:{sec // 60 % 60:02d}:{sec % 60:02d}.{i % 1000:03d}417Z"
        record = {"ts": stamp,
                  "instance": f"inst-{i % 3}",
                  "line": f"GET /api/items?page={i} 200 {i % 97}ms user-agent=bench/1.0"}
        out.append(b"event: log\ndata: " + json.dumps(record, separators=(",", ":")).encode() + b"\n\n")
    out.append(b"event: end\ndata: {}\n\n")
    return out


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(4096)
            if not chunk:
                return
            head += chunk
        sock.sendall(HEAD)
        try:
            if self.server.mode == "burst":
                sock.sendall(self.server.body)
            else:
                send = sock.sendall
                for event in self.server.events:
                    send(event)
        except (BrokenPipeError, ConnectionResetError):
            pass
        sock.shutdown(socket.SHUT_WR)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    count, mode = int(sys.argv[1]), sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    server.mode = mode
    server.events = make_events(count)
    server.body = b"".join(server.events)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
