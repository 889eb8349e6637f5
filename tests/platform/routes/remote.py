"""Remote access: exec sessions that run a few scripted commands, and tunnels bridged to TCP ports
on 127.0.0.1.

Exec messages carry one kind byte: from the client 0x00 stdin data, 0x01 window size (JSON),
0x02 end of stdin; to the client 0x01 stdout, 0x02 stderr, 0x03 exit report (JSON).

Scripted commands (the first "cmd" word):
  echo WORDS...        prints the words and exits 0
  cat                  echoes stdin to stdout until the end of stdin, exits 0
  count                counts stdin until its end, prints "<bytes> <sha256>", exits 0
  exit CODE...         one exit report per code, then a normal close
  stderr TEXT          prints TEXT on stderr, exits 0
  fail CODE TEXT       an exit report with CODE and the error TEXT, then a normal close
  close STATUS [CODE]  an exit report with CODE (when given), then a close with STATUS
  closedrop STATUS [CODE]  the same, but the connection is dropped right after the close frame
  drop                 prints "bye" and drops the connection without a close frame
  raw HEX...           sends each argument's bytes as one binary message ("-" for an empty one)
  text HEX...          the same as text messages
  big N                one stdout message of N bytes in all (kind byte included)
  winsize              prints "size COLSxROWS" for every window-size message until stdin has "q"
  sleep SECONDS        waits, then exits 0
Anything else (the default login shell among them) behaves as an interactive shell: it echoes
stdin and exits 0 at the end of stdin or on Ctrl-D.

Tunnels: `set_tunnel_target(state, service_id, tcp_port, remote_port=None)` says where the bytes
of a service's port go; `state.family("remote")["tunnel_modes"][service_id] = "text"` makes the
tunnel send a text message first; a number N makes it send one binary message of N bytes and close.
"""

import asyncio
import hashlib
import json

from aiohttp import WSMsgType, web

from api import current_user, fail, state_of
from routes.resource_access import INSTANCE, instance

STDIN, RESIZE, STDIN_END = 0x00, 0x01, 0x02
STDOUT, STDERR, EXIT = 0x01, 0x02, 0x03


def remote_state(state):
    fam = state.family("remote")
    fam.setdefault("exec_sessions", [])
    fam.setdefault("tunnel_sessions", [])
    fam.setdefault("tunnel_targets", {})
    fam.setdefault("tunnel_modes", {})
    return fam


def set_tunnel_target(state, service_id, tcp_port, remote_port=None):
    remote_state(state)["tunnel_targets"][(service_id, remote_port)] = tcp_port


class Session:
    """One exec session: the incoming messages land in a queue and in the log."""

    def __init__(self, request, ws, record):
        self.request = request
        self.ws = ws
        self.record = record
        self.inbox = asyncio.Queue()
        self.reader = asyncio.ensure_future(self._read())

    async def _read(self):
        async for msg in self.ws:
            if msg.type == WSMsgType.BINARY:
                self.record["received"].append(bytes(msg.data))
                await self.inbox.put(bytes(msg.data))
            elif msg.type == WSMsgType.TEXT:
                self.record["received"].append(msg.data.encode())
                await self.inbox.put(msg.data.encode())
        await self.inbox.put(None)

    async def next(self):
        return await self.inbox.get()

    async def out(self, data, kind=STDOUT):
        await self.ws.send_bytes(bytes([kind]) + data)

    async def exit(self, code=0, error=None, status=1000):
        report = {"code": code}
        if error is not None:
            report["error"] = error
        await self.ws.send_bytes(bytes([EXIT]) + json.dumps(report).encode())
        await self.close(status)

    async def close(self, status=1000):
        # With no task inside receive(), close() waits for the client's answering close frame
        # instead of dropping the connection under it.
        self.reader.cancel()
        try:
            await self.reader
        except asyncio.CancelledError:
            pass
        await self.ws.close(code=status)
        self.record["closed_with"] = status
        self.record["client_close_code"] = self.ws.close_code

    async def stdin_until_end(self, on_data, stop_on=None):
        while True:
            msg = await self.next()
            if msg is None or msg[:1] == bytes([STDIN_END]):
                return
            if msg[:1] == bytes([STDIN]):
                data = msg[1:]
                await on_data(data)
                if stop_on is not None and stop_on in data:
                    return


async def run_command(s, cmd):
    name, args = (cmd[0], cmd[1:]) if cmd else ("", [])
    if name == "echo":
        await s.out((" ".join(args) + "\n").encode())
        await s.exit(0)
    elif name == "cat":
        await s.stdin_until_end(lambda d: s.out(d))
        await s.exit(0)
    elif name == "count":
        total = bytearray()

        async def take(d):
            total.extend(d)
        await s.stdin_until_end(take)
        await s.out(f"{len(total)} {hashlib.sha256(total).hexdigest()}\n".encode())
        await s.exit(0)
    elif name == "exit":
        codes = [int(a) for a in args] or [0]
        for code in codes[:-1]:
            await s.ws.send_bytes(bytes([EXIT]) + json.dumps({"code": code}).encode())
        await s.exit(codes[-1])
    elif name == "stderr":
        await s.out((" ".join(args) + "\n").encode(), STDERR)
        await s.exit(0)
    elif name == "fail":
        await s.exit(int(args[0]), " ".join(args[1:]))
    elif name == "close":
        if len(args) > 1:
            await s.ws.send_bytes(bytes([EXIT]) + json.dumps({"code": int(args[1])}).encode())
        await s.close(int(args[0]))
    elif name == "closedrop":
        # A close frame, then the connection dropped at once, before the client's answer.
        if len(args) > 1:
            await s.ws.send_bytes(bytes([EXIT]) + json.dumps({"code": int(args[1])}).encode())
        await s.ws._writer.close(int(args[0]), b"")
        s.record["closed_with"] = "closedrop"
        s.request.transport.abort()
    elif name == "drop":
        await s.out(b"bye\n")
        await asyncio.sleep(0.1)
        s.record["closed_with"] = "drop"
        s.request.transport.abort()
    elif name in ("raw", "text"):
        for a in args:
            data = b"" if a == "-" else bytes.fromhex(a)
            if name == "raw":
                await s.ws.send_bytes(data)
            else:
                await s.ws.send_str(data.decode())
        await s.exit(0)
    elif name == "big":
        n = int(args[0])
        await s.out(b"x" * (n - 1))
        await s.exit(0)
    elif name == "winsize":
        while True:
            msg = await s.next()
            if msg is None or msg[:1] == bytes([STDIN_END]):
                break
            if msg[:1] == bytes([RESIZE]):
                size = json.loads(msg[1:])
                await s.out(f"size {size['cols']}x{size['rows']}\n".encode())
            elif msg[:1] == bytes([STDIN]) and b"q" in msg[1:]:
                break
        await s.exit(0)
    elif name == "sleep":
        await asyncio.sleep(float(args[0]))
        await s.exit(0)
    else:
        await s.out(b"$ ")
        await s.stdin_until_end(lambda d: s.out(d), stop_on=b"\x04")
        await s.exit(0)


async def exec_session(request):
    current_user(request)
    _, service, env = instance(request)
    record = {
        "service": service["id"],
        "environment": env["id"],
        "query": list(request.query.items()),
        "raw_query": request.raw_path.partition("?")[2],
        "headers": dict(request.headers),
        "received": [],
        "closed_with": None,
    }
    remote_state(state_of(request))["exec_sessions"].append(record)
    ws = web.WebSocketResponse(max_msg_size=0, autoping=True)
    await ws.prepare(request)
    s = Session(request, ws, record)
    try:
        await run_command(s, request.query.getall("cmd", []))
        if not ws.closed:
            await asyncio.wait_for(s.reader, 10)
    except (ConnectionError, asyncio.TimeoutError):
        pass
    finally:
        s.reader.cancel()
        await asyncio.gather(s.reader, return_exceptions=True)
    return ws


async def tunnel_session(request):
    current_user(request)
    _, service, env = instance(request)
    try:
        port = int(request.query.get("port", ""))
    except ValueError:
        fail(400, "bad_request", "port must be a number")
    fam = remote_state(state_of(request))
    targets = fam["tunnel_targets"]
    target = targets.get((service["id"], port), targets.get((service["id"], None)))
    if target is None:
        fail(502, "tunnel_unavailable", f"nothing listens on port {port}")
    record = {"service": service["id"], "environment": env["id"], "port": port,
              "raw_query": request.raw_path.partition("?")[2], "headers": dict(request.headers),
              "client_close_code": None, "bytes_in": 0, "bytes_out": 0}
    fam["tunnel_sessions"].append(record)

    ws = web.WebSocketResponse(max_msg_size=0)
    await ws.prepare(request)

    mode = fam["tunnel_modes"].get(service["id"])
    if isinstance(mode, int):
        # One message of that many bytes (a repeating 0..255 pattern), then a normal close.
        await ws.send_bytes(bytes(range(256)) * (mode // 256) + bytes(range(mode % 256)))
        await ws.close(code=1000)
        return ws
    if mode == "text":
        await ws.send_str("not bytes")
        async for _ in ws:
            pass
        record["client_close_code"] = ws.close_code
        return ws

    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", target)
    except OSError:
        await ws.close(code=1011)
        return ws

    async def to_service():
        async for msg in ws:
            if msg.type == WSMsgType.BINARY:
                record["bytes_in"] += len(msg.data)
                writer.write(msg.data)
                await writer.drain()
        record["client_close_code"] = ws.close_code

    async def from_service():
        while True:
            data = await reader.read(256 * 1024)
            if not data:
                break
            record["bytes_out"] += len(data)
            await ws.send_bytes(data)

    inbound = asyncio.ensure_future(to_service())
    outbound = asyncio.ensure_future(from_service())
    try:
        done, _ = await asyncio.wait({inbound, outbound}, return_when=asyncio.FIRST_COMPLETED)
        if outbound in done and not ws.closed:
            # The service's side ended: every byte has been sent, close normally.
            await ws.close(code=1000)
    except ConnectionError:
        pass
    finally:
        inbound.cancel()
        outbound.cancel()
        writer.close()
        # Let the copying tasks finish their cancellation, also when the server is shutting down.
        await asyncio.gather(inbound, outbound, return_exceptions=True)
    return ws


def register(app):
    app.router.add_get(INSTANCE + "/exec", exec_session)
    app.router.add_get(INSTANCE + "/tunnel", tunnel_session)
