"""Scriptable faults and the request log.

A test adds a Fault matching a method and a path (exact, or a prefix ending in "*"); the next
matching requests get the fault instead of (or before) the normal answer.
"""

import asyncio
import fnmatch
import json
import time

from aiohttp import web


class Fault:
    def __init__(self, method="*", path="*", status=None, body=None, envelope=None, delay=0.0,
                 drop=False, times=1, content_type="application/json", headers=None,
                 refuse_websocket=False, partial=None, hold=0.05, endless=None):
        self.method = method
        self.path = path
        self.status = status  # answer with this status instead of the real handler
        self.body = body  # raw text body (with status)
        self.envelope = envelope  # dict {"code","message","fields"} (with status)
        self.delay = delay  # seconds to wait before answering (or before dropping)
        self.drop = drop  # close the connection without an answer
        self.partial = partial  # bytes: send a 200 head and these body bytes, then drop
        self.hold = hold  # seconds between the partial bytes and the drop (a stalled body)
        self.times = times  # how many requests it applies to (None: all)
        self.content_type = content_type
        self.headers = headers or {}
        self.refuse_websocket = refuse_websocket
        # (prefix, filler) bytes: answer with status, the prefix and then the filler over and over
        # until the client hangs up (4 GiB at most), with no length announced
        self.endless = endless

    def matches(self, request):
        if self.times is not None and self.times <= 0:
            return False
        if self.method != "*" and self.method != request.method:
            return False
        return fnmatch.fnmatchcase(request.path, self.path)


class Recorder:
    def __init__(self):
        self.requests = []
        self.faults = []

    def add_fault(self, **kwargs):
        fault = Fault(**kwargs)
        self.faults.append(fault)
        return fault

    def clear(self):
        self.requests.clear()
        self.faults.clear()

    def find(self, method=None, path=None):
        return [r for r in self.requests
                if (method is None or r["method"] == method) and (path is None or fnmatch.fnmatchcase(r["path"], path))]


async def endless_answer(request, fault):
    prefix, filler = fault.endless
    resp = web.StreamResponse(status=fault.status or 200,
                              headers={"Content-Type": fault.content_type, **fault.headers})
    await resp.prepare(request)
    piece = filler * max(1, (1 << 20) // len(filler))
    try:
        await resp.write(prefix)
        for _ in range((4 << 30) // len(piece)):
            await resp.write(piece)
    except (ConnectionError, asyncio.CancelledError):
        pass
    request.transport.close()
    raise asyncio.CancelledError()


def recording_middleware(recorder):
    @web.middleware
    async def middleware(request, handler):
        # An upload that the benchmarks' setting streams to a file is left to its route unread.
        streamed = request.app.get("upload_dir") and request.content_type == "application/gzip"
        body = await request.read() if request.can_read_body and not streamed else b""
        entry = {
            "method": request.method,
            "path": request.path,
            "raw_path": request.raw_path,
            "query": request.query_string,
            "headers": dict(request.headers),
            "header_list": list(request.headers.items()),
            "body": body,
            "time": time.time(),
        }
        try:
            entry["json"] = json.loads(body) if body else None
        except ValueError:
            entry["json"] = None
        recorder.requests.append(entry)

        fault = next((f for f in recorder.faults if f.matches(request)), None)
        if fault is not None:
            if fault.times is not None:
                fault.times -= 1
            if fault.delay:
                await asyncio.sleep(fault.delay)
            if fault.drop:
                request.transport.close()
                raise asyncio.CancelledError()
            if fault.partial is not None:
                resp = web.StreamResponse(status=200, headers={"Content-Type": fault.content_type, **fault.headers})
                resp.content_length = len(fault.partial) + 1000
                await resp.prepare(request)
                await resp.write(fault.partial)
                await asyncio.sleep(fault.hold)
                request.transport.close()
                raise asyncio.CancelledError()
            if fault.endless is not None:
                return await endless_answer(request, fault)
            if fault.status is not None:
                if fault.envelope is not None:
                    text = json.dumps({"error": fault.envelope})
                else:
                    text = fault.body if fault.body is not None else ""
                return web.Response(status=fault.status, text=text, content_type=fault.content_type,
                                    headers=fault.headers)
        return await handler(request)

    return middleware
