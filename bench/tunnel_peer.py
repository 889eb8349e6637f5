"""The WebSocket peer of the tunnel benchmark: the platform's tunnel endpoint, reduced to a byte
source and a byte sink.

  GET .../tunnel?port=1  download: waits for the client's first message, then sends BYTES bytes
                         in binary messages of CHUNK bytes and closes normally
  GET .../tunnel?port=2  upload: counts the bytes of binary messages until BYTES have arrived,
                         then sends the 4 bytes "done" and closes normally
  GET /open              the number of tunnel sessions open at the moment, as text

A session whose client sends nothing stays open and idle. Prints the port it listens on, then
serves until killed.

    /usr/bin/python3 tunnel_peer.py BYTES [CHUNK]
"""

import asyncio
import sys

from aiohttp import WSMsgType, web

TOTAL = int(sys.argv[1])
CHUNK = int(sys.argv[2]) if len(sys.argv) > 2 else 256 * 1024
BLOCK = bytes(range(256)) * (CHUNK // 256)
sessions = 0


async def tunnel(request):
    global sessions
    ws = web.WebSocketResponse(max_msg_size=0)
    await ws.prepare(request)
    sessions += 1
    try:
        if request.query.get("port") == "1":
            async for msg in ws:
                if msg.type == WSMsgType.BINARY:
                    break
            else:
                return ws
            left = TOTAL
            while left > 0:
                n = min(left, len(BLOCK))
                await ws.send_bytes(BLOCK if n == len(BLOCK) else BLOCK[:n])
                left -= n
            await ws.close(code=1000)
        else:
            got = 0
            async for msg in ws:
                if msg.type == WSMsgType.BINARY:
                    got += len(msg.data)
                    if got >= TOTAL:
                        await ws.send_bytes(b"done")
                        await ws.close(code=1000)
                        break
    finally:
        sessions -= 1
    return ws


async def open_sessions(request):
    return web.Response(text=str(sessions))


async def main():
    app = web.Application()
    app.router.add_get("/v1/services/{service}/instances/{env}/tunnel", tunnel)
    app.router.add_get("/open", open_sessions)
    runner = web.AppRunner(app, handle_signals=False)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    print(site._server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
