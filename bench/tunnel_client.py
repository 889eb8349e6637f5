"""The reading and writing end of the tunnel benchmark. Prints the seconds that moving BYTES
bytes took, measured from the first byte asked for to the last one confirmed.

  direct: a minimal WebSocket client speaking straight to the peer (the peer's own limit): it
          reads frames into one buffer and sends each frame, header and payload, in one call
          with a zero mask, so that it costs next to nothing itself; its frames are as large as
          the tunnel's messages can be (FRAME)
  tcp:    a plain TCP client of `skorra tunnel`'s local port
  hold:   opens COUNT connections to `skorra tunnel`'s local port and keeps them open and quiet
          until standard input ends

    /usr/bin/python3 tunnel_client.py direct|tcp down|up PORT BYTES
    /usr/bin/python3 tunnel_client.py hold COUNT PORT
"""

import base64
import os
import socket
import struct
import sys
import time

mode = sys.argv[1]
if mode == "hold":
    count, port = int(sys.argv[2]), int(sys.argv[3])
    held = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
    print("ready", flush=True)
    sys.stdin.read()
    raise SystemExit(0)
direction, port, total = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
CHUNK = 256 * 1024
BLOCK = bytes(range(256)) * (CHUNK // 256)
FRAME = 64 * 1024  # the largest message `skorra tunnel` sends


def recv_exact(sock, n):
    buf = bytearray(n)
    view = memoryview(buf)
    got = 0
    while got < n:
        k = sock.recv_into(view[got:])
        if k == 0:
            raise EOFError("connection closed early")
        got += k
    return buf


def ws_connect():
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    key = base64.b64encode(os.urandom(16)).decode()
    path = f"/v1/services/svc_bench/instances/env_bench/tunnel?port={1 if direction == 'down' else 2}"
    sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                  "Authorization: Bearer bench-token\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += sock.recv(1)
    if b" 101 " not in head.split(b"\r\n", 1)[0]:
        raise SystemExit(f"handshake refused: {head!r}")
    return sock


def ws_read_frame(sock, sink):
    """Reads one frame into sink (a memoryview); returns (opcode, length)."""
    b1, b2 = recv_exact(sock, 2)
    n = b2 & 0x7F
    if n == 126:
        n = struct.unpack(">H", recv_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack(">Q", recv_exact(sock, 8))[0]
    got = 0
    while got < n:
        k = sock.recv_into(sink[: min(len(sink), n - got)])
        if k == 0:
            raise EOFError("connection closed early")
        got += k
    return b1 & 0x0F, n


def ws_frame_header(n):
    if n < 126:
        return bytes([0x82, 0x80 | n]) + b"\0\0\0\0"
    if n < 65536:
        return bytes([0x82, 0x80 | 126]) + struct.pack(">H", n) + b"\0\0\0\0"
    return bytes([0x82, 0x80 | 127]) + struct.pack(">Q", n) + b"\0\0\0\0"


def main():
    sink = memoryview(bytearray(1 << 20))
    if mode == "direct":
        sock = ws_connect()
        start = time.perf_counter()
        if direction == "down":
            sock.sendall(ws_frame_header(1) + b"g")  # the peer starts sending on a first message
            got = 0
            while got < total:
                op, n = ws_read_frame(sock, sink)
                if op == 0x8:
                    raise SystemExit(f"closed after {got} bytes")
                got += n
        else:
            left = total
            frame = ws_frame_header(FRAME) + BLOCK[:FRAME]
            while left > 0:
                n = min(left, FRAME)
                sock.sendall(frame if n == FRAME else ws_frame_header(n) + BLOCK[:n])
                left -= n
            op, n = ws_read_frame(sock, sink)
            assert op == 0x2 and bytes(sink[:n]) == b"done", (op, n)
    else:
        sock = socket.create_connection(("127.0.0.1", port))
        start = time.perf_counter()
        if direction == "down":
            sock.sendall(b"g")
            got = 0
            while got < total:
                k = sock.recv_into(sink)
                if k == 0:
                    raise SystemExit(f"closed after {got} bytes")
                got += k
        else:
            left = total
            while left > 0:
                n = min(left, len(BLOCK))
                sock.sendall(BLOCK[:n])
                left -= n
            assert bytes(recv_exact(sock, 4)) == b"done"
    elapsed = time.perf_counter() - start
    sock.close()
    print(f"{elapsed:.4f}")


main()
