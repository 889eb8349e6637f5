"""Deployments of a service instance (an uploaded archive or the service's configured source),
their log streams, runtime logs, restart and stop.

A deployment that the platform creates (an upload, a build from source, a redeploy or rollback)
runs on its own: it waits in the queue a moment, then goes through "building" and "deploying",
writing its log lines as it goes, and ends in its scripted status, all within a second or two,
whether or not anyone follows it. A follower gets the lines written so far, then each new one as
it is written, then the end event. A deployment that a test adds directly stays as the test made
it until someone follows its log, which starts its run.

Tests script what the platform does through plain state:
- `state.family("deploy_script")`: copied into every deployment when it is created; keys
  "status" and "error" (the end event, default "success"), "build" and "deploy" (log lines),
  "end" (False: the stream closes without an end event), "raw" (bytes sent as the whole stream
  instead), "delay" (seconds between two log lines of the run);
- `set_runtime_logs(state, service_id, env_id, lines)` and
  `state.family("deploy_runtime_stream")[(service_id, env_id)]`: a list of (kind, data) events that
  a followed runtime stream sends after the tail (default: two "log" lines and "end").
Uploads are unpacked and checked; what arrived is kept in `state.family("deploy_uploads")` under
the deployment's id: {"entries": [...], "contents": {path: bytes}, "size": archive bytes}.
Started with an upload directory (`app["upload_dir"]`, the benchmarks' setting), the emulator
instead streams each upload unread into a file there and keeps {"path": file, "size": bytes}, so
that receiving a large archive costs next to nothing.
"""

import asyncio
import io
import json
import os
import re
import secrets
import tarfile
import tempfile
import zlib
from datetime import datetime, timedelta, timezone

from aiohttp import web

from api import fail, json_body, listing, ok, open_to_project_tokens, public, state_of
from routes.resource_access import INSTANCE, instance, reachable
from state import new_id, now_rfc3339

DEPLOYMENTS = "deployments"
UPLOADS = "deploy_uploads"
SCRIPT = "deploy_script"
RUNTIME_LOGS = "deploy_runtime_logs"
RUNTIME_STREAM = "deploy_runtime_stream"
INSTANCES = "deploy_instances"

FINISHED = ("success", "failed", "cancelled", "removed")


def _next_seq(state):
    with state.lock:
        meta = state.family("deploy_meta")
        meta["seq"] = meta.get("seq", 0) + 1
        return meta["seq"]


def deployments_of(state, service_id, env_id):
    """The instance's deployments, newest first."""
    records = [d for d in state.family(DEPLOYMENTS).values() if d["_instance"] == (service_id, env_id)]
    return sorted(records, key=lambda d: d["_seq"], reverse=True)


def add_deployment(state, project, service, env, **fields):
    """A deployment record made directly by a test (or by the routes below)."""
    record = {
        "id": new_id("dep"),
        "status": "queued",
        "trigger": "cli",
        "source_type": "upload",
        "branch": "",
        "commit_sha": "",
        "commit_message": "",
        "image_ref": "",
        "error": "",
        "created_at": now_rfc3339(),
        "service_id": service["id"],  # a member the client does not know
        "_instance": (service["id"], env["id"]),
        "_project": project["id"],
        "_seq": _next_seq(state),
        "_script": dict(state.family(SCRIPT)),
        "_build": [],
        "_deploy": [],
    }
    record.update(fields)
    state.family(DEPLOYMENTS)[record["id"]] = record
    return record


def _log_lines(record):
    """(stream, line) pairs of a deployment's whole log, build first."""
    script = record["_script"]
    build = script.get("build", record["_build"])
    deploy = script.get("deploy", record["_deploy"])
    return [("build", line) for line in build] + [("deploy", line) for line in deploy]


# ---- a deployment's run ----

QUEUE_WAIT = 0.2  # seconds a new deployment waits before its build starts
LINE_PACE = 0.15  # seconds between two log lines, unless the script sets "delay"


class Run:
    """One run of a deployment: the log lines written so far and, once over, how it ended."""

    def __init__(self):
        self.lines = []  # (stream, line) pairs
        self.over = False
        self.end = None  # the end event's payload; None when the script sends none
        self.task = None  # held here so that the loop keeps the running task
        self._written = asyncio.Event()

    def write(self, stream, line):
        self.lines.append((stream, line))
        self._wake()

    def finish(self, end):
        self.over, self.end = True, end
        self._wake()

    def waiter(self):
        """An event set by the next write or the end; take it before looking at the lines."""
        return self._written

    def _wake(self):
        self._written.set()
        self._written = asyncio.Event()


def start_run(state, record):
    """Starts the deployment's run on the running loop, once; returns it."""
    run = record.get("_run")
    if run is None:
        run = record["_run"] = Run()
        run.task = asyncio.get_running_loop().create_task(_advance(state, record, run))
    return run


async def _advance(state, record, run):
    script = record["_script"]
    pace = script.get("delay", LINE_PACE)
    await asyncio.sleep(QUEUE_WAIT)
    for status, stream in (("building", "build"), ("deploying", "deploy")):
        # A cancel may come at any moment; the run notices it between two lines.
        if record["status"] == "cancelled":
            break
        record["status"] = status
        for line in [text for kind, text in _log_lines(record) if kind == stream]:
            run.write(stream, line)
            await asyncio.sleep(pace)
            if record["status"] == "cancelled":
                break
    if record["status"] == "cancelled":
        run.finish({"status": "cancelled", "error": ""})
        return
    status, error = script.get("status", "success"), script.get("error", "")
    record["status"], record["error"] = status, error
    if status == "success":
        _went_live(state, record)
    run.finish({"status": status, "error": error} if script.get("end", True) else None)


def written_lines(record):
    """The log so far: what the run has written, or the whole log of a deployment never run."""
    run = record.get("_run")
    return list(run.lines) if run is not None else _log_lines(record)


# ---- the upload archive ----

def _check_gzip_header(raw):
    if len(raw) < 18 or raw[:2] != b"\x1f\x8b" or raw[2] != 8:
        fail(400, "invalid_archive", "the upload is not gzip data")
    if raw[3] != 0:
        fail(400, "invalid_archive", "the gzip header must carry no name, comment or extra field")
    if raw[4:8] != b"\0\0\0\0":
        fail(400, "invalid_archive", "the gzip header must carry no modification time")


def _single_member(raw):
    d = zlib.decompressobj(wbits=31)
    data = d.decompress(raw) + d.flush()
    if not d.eof:
        fail(400, "invalid_archive", "the gzip stream is truncated")
    if d.unused_data:
        fail(400, "invalid_archive", "the upload must be one gzip member")
    return data


def _check_tar(data):
    if len(data) % 512 != 0 or len(data) < 1024:
        fail(400, "invalid_archive", "the tar stream does not end in whole blocks")
    if data[-1024:] != b"\0" * 1024:
        fail(400, "invalid_archive", "the tar stream does not end with two zero blocks")
    entries, contents = [], {}
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as tf:
            for m in tf:
                name = m.name
                if name.startswith("/") or name.startswith("./") or ".." in name.split("/"):
                    fail(400, "invalid_archive", f"unsafe path in archive: {name}")
                if m.uid != 0 or m.gid != 0 or m.uname or m.gname:
                    fail(400, "invalid_archive", f"owner must be 0/0 without names: {name}")
                kind = "dir" if m.isdir() else "symlink" if m.issym() else "file" if m.isfile() else "other"
                if kind == "other":
                    fail(400, "invalid_archive", f"unsupported entry type: {name}")
                entries.append({"name": name, "type": kind, "size": m.size, "mode": m.mode,
                                "mtime": m.mtime, "linkname": m.linkname})
                if kind == "file":
                    contents[name] = tf.extractfile(m).read()
    except tarfile.TarError as e:
        fail(400, "invalid_archive", f"the upload is not a tar stream: {e}")
    # Every header block is ustar ("ustar\0" "00"), pax extended headers included.
    pos = 0
    while pos + 512 <= len(data):
        block = data[pos:pos + 512]
        if block == b"\0" * 512:
            break
        if block[257:265] != b"ustar\x0000":
            fail(400, "invalid_archive", "every header must be POSIX ustar")
        size = int(block[124:136].split(b"\0")[0].strip() or b"0", 8)
        pos += 512 + (size + 511) // 512 * 512
    return entries, contents


async def _store_upload(request, directory):
    """The body streamed unread into a new file of `directory`, piece by piece as it arrives:
    (path, size)."""
    fd, path = tempfile.mkstemp(dir=directory, suffix=".tar.gz")
    size = 0
    with os.fdopen(fd, "wb") as f:
        async for piece in request.content.iter_any():
            f.write(piece)
            size += len(piece)
    return path, size


@open_to_project_tokens
async def upload(request):
    project, service, env = instance(request)
    state = state_of(request)
    if request.content_type != "application/gzip":
        fail(415, "unsupported_media_type", "the upload must be application/gzip")
    directory = request.app.get("upload_dir")
    if directory:
        path, size = await _store_upload(request, directory)
        record = add_deployment(
            state, project, service, env, trigger="cli", source_type="upload",
            _build=[f"Received {size} bytes", "Build finished"], _deploy=["Starting 1 instance"])
        state.family(UPLOADS)[record["id"]] = {"path": path, "size": size}
        start_run(state, record)
        return ok(public(record), status=201)
    raw = await request.read()
    _check_gzip_header(raw)
    entries, contents = _check_tar(_single_member(raw))
    files = sum(1 for e in entries if e["type"] == "file")
    record = add_deployment(
        state, project, service, env, trigger="cli", source_type="upload",
        _build=[f"Received {files} files ({len(raw)} bytes)", "Step 1/3 : FROM skorra/runtime",
                "Step 2/3 : COPY . /app", "Step 3/3 : RUN build", "Build finished"],
        _deploy=["Starting 1 instance", "Health check passed"])
    state.family(UPLOADS)[record["id"]] = {"entries": entries, "contents": contents, "size": len(raw)}
    start_run(state, record)
    return ok(public(record), status=201)


@open_to_project_tokens
async def create_from_source(request):
    project, service, env = instance(request)
    state = state_of(request)
    body = await json_body(request)
    for member in ("branch", "commit_sha"):
        if not isinstance(body.get(member), str):
            fail(400, "invalid_request", f"{member} must be a string", {member: "must be a string"})
    branch = body["branch"] or "main"
    sha = body["commit_sha"] or secrets.token_hex(20)
    record = add_deployment(
        state, project, service, env, trigger="manual", source_type="github", branch=branch,
        commit_sha=sha, commit_message="Deploy from the configured source",
        _build=[f"Cloning {branch} at {sha[:7]}", "Build finished"],
        _deploy=["Starting 1 instance", "Health check passed"])
    start_run(state, record)
    return ok(public(record), status=201)


@open_to_project_tokens
async def list_deployments(request):
    project, service, env = instance(request)
    raw = request.query.get("limit", "10")
    try:
        limit = int(raw)
    except ValueError:
        fail(400, "invalid_limit", "limit must be a number")
    if limit <= 0:
        limit = 10
    records = deployments_of(state_of(request), service["id"], env["id"])[:limit]
    return listing(public(r) for r in records)


# ---- deployment logs ----

async def _send(resp, kind, data):
    await resp.write(f"event: {kind}\ndata: {data}\n\n".encode())


@open_to_project_tokens
async def deployment_logs(request):
    record = reachable(request, DEPLOYMENTS, request.match_info["id"], "deployment")
    if request.query.get("follow") != "true":
        stream = request.query.get("stream", "")
        if stream not in ("", "build", "deploy"):
            fail(400, "invalid_stream", "stream must be build or deploy")
        lines = [{"line": line, "stream": s} for s, line in written_lines(record) if not stream or s == stream]
        return listing(lines)

    script = record["_script"]
    resp = web.StreamResponse(status=200, headers={"Content-Type": "text/event-stream",
                                                   "Cache-Control": "no-cache"})
    await resp.prepare(request)
    if "raw" in script:
        raw = script["raw"]
        await resp.write(raw.encode() if isinstance(raw, str) else raw)
        await resp.write_eof()
        return resp
    run = start_run(state_of(request), record)
    sent = 0
    while True:
        written = run.waiter()
        while sent < len(run.lines):
            stream, line = run.lines[sent]
            await _send(resp, "log", json.dumps({"stream": stream, "line": line}))
            sent += 1
        if run.over:
            break
        await written.wait()
    if run.end is not None:
        await _send(resp, "end", json.dumps(run.end))
    await resp.write_eof()
    return resp


# ---- actions on one deployment ----

async def action(request):
    record = reachable(request, DEPLOYMENTS, request.match_info["id"], "deployment")
    state = state_of(request)
    verb = request.match_info["action"]
    if verb == "cancel":
        if record["status"] in FINISHED:
            fail(409, "not_cancellable", f"deployment {record['id']} already finished")
        record["status"] = "cancelled"
        return ok(public(record))
    project = state.projects[record["_project"]]
    service_id, env_id = record["_instance"]
    service = next(s for s in project["services"] if s["id"] == service_id)
    env = next(e for e in project["environments"] if e["id"] == env_id)
    if verb == "rollback" and record["status"] != "success":
        fail(409, "not_rollbackable", "only a successful deployment can be restored")
    fresh = add_deployment(
        state, project, service, env, trigger=verb, source_type=record["source_type"],
        branch=record["branch"], commit_sha=record["commit_sha"],
        commit_message=record["commit_message"],
        image_ref=record["image_ref"] or f"registry.skorra.local/{service_id}:{record['id']}",
        _build=[f"Reusing image of {record['id']}"], _deploy=["Starting 1 instance", "Health check passed"])
    instance_state(state, service_id, env_id)["state"] = "running"
    start_run(state, fresh)
    return ok(public(fresh), status=201)


# ---- runtime logs ----

def set_runtime_logs(state, service_id, env_id, lines):
    """Runtime lines: (datetime or RFC 3339 text, instance, text) triples, oldest first."""
    out = []
    for ts, inst, text in lines:
        if isinstance(ts, datetime):
            ts = ts.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")
        out.append({"ts": ts, "instance": inst, "line": text})
    state.family(RUNTIME_LOGS)[(service_id, env_id)] = out


def _went_live(state, record):
    """The new release's first runtime lines."""
    lines = state.family(RUNTIME_LOGS).setdefault(record["_instance"], _default_runtime_lines())
    stamp = now_rfc3339()
    lines.append({"ts": stamp, "instance": "inst-1", "line": f"release {record['id']} started"})
    lines.append({"ts": stamp, "instance": "inst-1", "line": "listening on :8080"})
    instance_state(state, *record["_instance"])["state"] = "running"


def _default_runtime_lines():
    now = datetime.now(timezone.utc)
    return [{"ts": (now - timedelta(minutes=m)).strftime("%Y-%m-%dT%H:%M:%SZ"), "instance": "inst-1",
             "line": f"GET /health 200 ({m} minutes ago)"} for m in (90, 20, 1)]


_DURATION = re.compile(r"^(\d+)(s|m|h|d)$")


def _since_cutoff(text):
    m = _DURATION.match(text)
    if not m:
        fail(400, "invalid_since", f"invalid duration {text!r}")
    seconds = int(m.group(1)) * {"s": 1, "m": 60, "h": 3600, "d": 86400}[m.group(2)]
    return datetime.now(timezone.utc) - timedelta(seconds=seconds)


def _parse_ts(text):
    return datetime.fromisoformat(text.replace("Z", "+00:00"))


@open_to_project_tokens
async def runtime_logs(request):
    project, service, env = instance(request)
    state = state_of(request)
    key = (service["id"], env["id"])
    lines = state.family(RUNTIME_LOGS).get(key)
    if lines is None:
        lines = _default_runtime_lines()
    try:
        tail = int(request.query.get("tail", "200"))
    except ValueError:
        fail(400, "invalid_tail", "tail must be a number")
    since = request.query.get("since", "")
    if since:
        cutoff = _since_cutoff(since)
        picked = []
        for line in lines:
            try:
                keep = _parse_ts(line["ts"]) >= cutoff
            except (ValueError, TypeError, AttributeError):
                keep = True  # a line the emulator cannot date is passed on as it is
            if keep:
                picked.append(line)
        lines = picked
    if tail > 0:
        lines = lines[-tail:]

    if request.query.get("follow") != "true":
        return listing(lines)

    resp = web.StreamResponse(status=200, headers={"Content-Type": "text/event-stream",
                                                   "Cache-Control": "no-cache"})
    await resp.prepare(request)
    for line in lines:
        await _send(resp, "log", json.dumps(line))
    events = state.family(RUNTIME_STREAM).get(key)
    if events is None:
        events = [("log", json.dumps({"ts": now_rfc3339(), "instance": "inst-1", "line": "live line 1"})),
                  ("log", json.dumps({"ts": now_rfc3339(), "instance": "inst-1", "line": "live line 2"})),
                  ("end", "{}")]
    for kind, data in events:
        if kind == "sleep":
            await asyncio.sleep(float(data))
            continue
        if kind == "raw":
            await resp.write(data.encode() if isinstance(data, str) else data)
            continue
        await _send(resp, kind, data)
    await resp.write_eof()
    return resp


# ---- restart and stop ----

def instance_state(state, service_id, env_id):
    return state.family(INSTANCES).setdefault((service_id, env_id), {"state": "running", "restarts": 0})


async def restart(request):
    project, service, env = instance(request)
    st = instance_state(state_of(request), service["id"], env["id"])
    if st["state"] == "stopped":
        fail(409, "stopped", "the service is stopped; run `skorra redeploy` first")
    st["restarts"] += 1
    return ok({"status": "restarting"}, status=202)


async def stop(request):
    project, service, env = instance(request)
    state = state_of(request)
    instance_state(state, service["id"], env["id"])["state"] = "stopped"
    for d in deployments_of(state, service["id"], env["id"]):
        if d["status"] == "success":
            d["status"] = "removed"
    return ok({"status": "stopped"})


def register(app):
    r = app.router
    r.add_post(INSTANCE + "/deployments/upload", upload)
    r.add_post(INSTANCE + "/deployments", create_from_source)
    r.add_get(INSTANCE + "/deployments", list_deployments)
    r.add_get("/v1/deployments/{id}/logs", deployment_logs)
    r.add_post("/v1/deployments/{id}/{action:redeploy|rollback|cancel}", action)
    r.add_get(INSTANCE + "/logs", runtime_logs)
    r.add_post(INSTANCE + "/restart", restart)
    r.add_post(INSTANCE + "/stop", stop)
