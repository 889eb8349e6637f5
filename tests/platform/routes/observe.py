"""Metrics of service instances, project webhooks with their deliveries, and the users' e-mail
notification switches per workspace."""

import hashlib
import hmac
import json
import secrets
import time
from urllib.parse import urlsplit

import aiohttp

from api import fail, json_body, listing, ok, project_for, public, state_of, workspace_for
from routes.resource_access import INSTANCE, instance, keep
from state import now_rfc3339

DEFAULT_NOTIFICATIONS = {"deploy_failed": True, "crashed": True, "backup_failed": True}
LOOPBACK = {"127.0.0.1", "localhost", "::1"}
DELIVERIES_SHOWN = 50


# ---- metrics ----

def record_metrics(state, service_id, env_id, points):
    """Stores the samples of one instance (oldest first), as the platform's collector would."""
    state.family("metrics")[(service_id, env_id)] = list(points)


async def metrics(request):
    _, service, env = instance(request)
    # Whatever the range, the samples collected so far are the answer; the range is the client's.
    points = state_of(request).family("metrics").get((service["id"], env["id"]), [])
    return listing(points)


# ---- webhooks ----

def add_webhook(state, project, url, events=None, enabled=True, **overrides):
    """A webhook of the project as the platform creates it; tests may override any member."""
    record = {
        "id": "wh_" + secrets.token_hex(8),
        "url": url,
        "events": events,
        "enabled": enabled,
        "last_status": None,
        "last_error": "",
        "last_delivery_at": None,
        "secret": "whsec_" + secrets.token_hex(16),
        "_project": project["id"],
        "_deliveries": [],
    }
    return keep(state, "webhooks", record, overrides)


def add_delivery(webhook, event, status_code=200, error="", duration_ms=12, created_at=None):
    """Records one delivery attempt and updates the webhook's last delivery."""
    delivery = {"event": event, "status_code": status_code, "error": error, "duration_ms": duration_ms,
                "created_at": created_at or now_rfc3339()}
    webhook["_deliveries"].append(delivery)
    webhook["last_status"] = status_code
    webhook["last_error"] = error
    webhook["last_delivery_at"] = delivery["created_at"]
    return delivery


def _listed(record):
    # The signing secret is shown once, in the answer to the creation request.
    return {k: v for k, v in public(record).items() if k != "secret"}


def _webhooks_of(state, project_id):
    return [w for w in state.family("webhooks").values() if w["_project"] == project_id]


def _webhook(request):
    project = project_for(request, request.match_info["project_id"])
    record = state_of(request).family("webhooks").get(request.match_info["webhook_id"])
    if record is None or record["_project"] != project["id"]:
        fail(404, "not_found", "webhook not found")
    return record


def _check_url(url):
    if not isinstance(url, str):
        fail(400, "invalid", "validation failed", {"url": "is required"})
    parts = urlsplit(url)
    if parts.scheme not in ("http", "https") or not parts.hostname:
        fail(400, "invalid", "validation failed", {"url": "must be an http or https URL"})


def _check_events(events):
    if events is None:
        return None
    if not isinstance(events, list) or not all(isinstance(e, str) and e for e in events):
        fail(400, "invalid", "validation failed", {"events": "must be a list of event names"})
    return events


async def list_webhooks(request):
    project = project_for(request, request.match_info["project_id"])
    return listing(_listed(w) for w in _webhooks_of(state_of(request), project["id"]))


async def create_webhook(request):
    project = project_for(request, request.match_info["project_id"])
    body = await json_body(request)
    _check_url(body.get("url"))
    events = _check_events(body.get("events"))
    record = add_webhook(state_of(request), project, body["url"], events)
    return ok(public(record), status=201)


async def update_webhook(request):
    record = _webhook(request)
    body = await json_body(request)
    if "enabled" in body:
        if not isinstance(body["enabled"], bool):
            fail(400, "invalid", "validation failed", {"enabled": "must be true or false"})
        record["enabled"] = body["enabled"]
    if "url" in body:
        _check_url(body["url"])
        record["url"] = body["url"]
    if "events" in body:
        record["events"] = _check_events(body["events"])
    return ok(_listed(record))


async def delete_webhook(request):
    record = _webhook(request)
    del state_of(request).family("webhooks")[record["id"]]
    return ok()


def sign(secret, timestamp, body):
    """The platform's signature of a delivery: HMAC-SHA256 over "<timestamp>.<body>"."""
    mac = hmac.new(secret.encode(), f"{timestamp}.".encode() + body, hashlib.sha256)
    return "sha256=" + mac.hexdigest()


async def _deliver(record, event, payload):
    """Sends one signed delivery. Only loopback receivers are reached: the emulator never sends
    anything off the machine."""
    host = urlsplit(record["url"]).hostname or ""
    if host not in LOOPBACK:
        return add_delivery(record, event, None, "receiver not reachable from the emulator", 0)
    body = json.dumps(payload).encode()
    timestamp = str(int(time.time()))
    headers = {"Content-Type": "application/json", "X-Skorra-Timestamp": timestamp,
               "X-Skorra-Signature": sign(record["secret"], timestamp, body)}
    started = time.monotonic()
    try:
        timeout = aiohttp.ClientTimeout(total=5)
        async with aiohttp.ClientSession(timeout=timeout) as session:
            async with session.post(record["url"], data=body, headers=headers) as resp:
                await resp.read()
                status = resp.status
        error = "" if status < 400 else f"receiver answered {status}"
    except Exception as e:  # the receiver's failure is the delivery's result, not the API's
        status, error = None, str(e) or type(e).__name__
    duration = int((time.monotonic() - started) * 1000)
    return add_delivery(record, event, status, error, duration)


async def send_test(request):
    record = _webhook(request)
    payload = {"event": "test", "project_id": record["_project"], "webhook_id": record["id"],
               "sent_at": now_rfc3339()}
    await _deliver(record, "test", payload)
    return ok({"queued": True}, status=202)


async def deliveries(request):
    record = _webhook(request)
    newest_first = list(reversed(record["_deliveries"]))[:DELIVERIES_SHOWN]
    return listing(newest_first)


# ---- notification settings ----

def notification_settings(state, user_id, workspace_id):
    """The switches of one user in one workspace (created with the defaults on first use)."""
    return state.family("notifications").setdefault((user_id, workspace_id), dict(DEFAULT_NOTIFICATIONS))


async def get_notifications(request):
    user, ws = workspace_for(request)
    return ok(notification_settings(state_of(request), user["id"], ws["id"]))


async def put_notifications(request):
    user, ws = workspace_for(request)
    body = await json_body(request)
    settings = notification_settings(state_of(request), user["id"], ws["id"])
    fields = {}
    for name, value in body.items():
        if name not in settings:
            fields[name] = "is not a notification"
        elif not isinstance(value, bool):
            fields[name] = "must be true or false"
    if fields:
        fail(400, "invalid", "validation failed", fields)
    settings.update(body)
    return ok(settings)


def register(app):
    r = app.router
    r.add_get(INSTANCE + "/metrics", metrics)
    r.add_get("/v1/projects/{project_id}/webhooks", list_webhooks)
    r.add_post("/v1/projects/{project_id}/webhooks", create_webhook)
    r.add_patch("/v1/projects/{project_id}/webhooks/{webhook_id}", update_webhook)
    r.add_delete("/v1/projects/{project_id}/webhooks/{webhook_id}", delete_webhook)
    r.add_post("/v1/projects/{project_id}/webhooks/{webhook_id}/test", send_test)
    r.add_get("/v1/projects/{project_id}/webhooks/{webhook_id}/deliveries", deliveries)
    r.add_get("/v1/workspaces/{workspace_id}/notifications", get_notifications)
    r.add_put("/v1/workspaces/{workspace_id}/notifications", put_notifications)
