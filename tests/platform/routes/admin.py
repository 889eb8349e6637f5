"""Operators' administration: every workspace with its plan, usage and suspension, credits, user
bans and the encryption keys. Only users marked as admins get past the 403."""

import secrets

from api import current_user, fail, json_body, listing, ok, state_of
from routes import billing
from state import now_rfc3339

SUSPEND_REASONS = ("admin", "abuse")


def _operator(request):
    user = current_user(request)
    if not user.get("is_admin"):
        fail(403, "forbidden", "operators only")
    return user


def _workspace(request):
    state = state_of(request)
    ws = state.workspaces.get(request.match_info["workspace_id"])
    if ws is None:
        fail(404, "not_found", "workspace not found")
    return ws


def _owner_email(state, ws_id):
    for user_id, role in state.members.get(ws_id, {}).items():
        if role == "owner" and user_id in state.users:
            return state.users[user_id]["email"]
    return ""


def _matches(state, ws, query):
    if not query:
        return True
    q = query.lower()
    if q in ws["name"].lower() or q in ws["slug"].lower():
        return True
    return any(q in state.users[u]["email"].lower() for u in state.members.get(ws["id"], {}) if u in state.users)


async def list_workspaces(request):
    _operator(request)
    state = state_of(request)
    query = request.query.get("q", "")
    rows = []
    for ws in state.workspaces.values():
        if not _matches(state, ws, query):
            continue
        record = billing.account(state, ws["id"])
        rows.append({
            "id": ws["id"],
            "name": ws["name"],
            "owner_email": _owner_email(state, ws["id"]),
            "plan": record["plan"],
            "suspend_reason": record["suspend_reason"],
            "suspended_at": record["suspended_at"],
            "month_usage_micros": billing.month_usage_micros(state, ws["id"]),
        })
    rows.sort(key=lambda r: (-r["month_usage_micros"], r["name"]))
    return listing(rows)


async def suspend(request):
    _operator(request)
    ws = _workspace(request)
    body = await json_body(request)
    reason, message = body.get("reason"), body.get("message", "")
    fields = {}
    if reason not in SUSPEND_REASONS:
        fields["reason"] = "must be admin or abuse"
    if not isinstance(message, str):
        fields["message"] = "must be text"
    if fields:
        fail(400, "invalid", "validation failed", fields)
    record = billing.account(state_of(request), ws["id"])
    record.update(suspend_reason=reason, suspend_message=message, suspended_at=now_rfc3339())
    return ok()


async def unsuspend(request):
    _operator(request)
    ws = _workspace(request)
    record = billing.account(state_of(request), ws["id"])
    if not billing.is_suspended(record):
        fail(409, "conflict", "workspace is not suspended")
    # The reason stays on record with the billing settings; only the suspension ends.
    record["suspended_at"] = None
    return ok()


async def set_plan(request):
    _operator(request)
    ws = _workspace(request)
    body = await json_body(request)
    code = body.get("plan")
    if not isinstance(code, str) or billing.plan(code) is None:
        fail(400, "invalid", "validation failed", {"plan": "is not a plan"})
    billing.account(state_of(request), ws["id"])["plan"] = code
    return ok()


async def credit(request):
    _operator(request)
    ws = _workspace(request)
    body = await json_body(request)
    amount, reason = body.get("amount_cents"), body.get("reason")
    fields = {}
    if isinstance(amount, bool) or not isinstance(amount, int) or amount <= 0:
        fields["amount_cents"] = "must be a positive whole number of cents"
    if not isinstance(reason, str):
        fields["reason"] = "is required (may be empty)"
    expires = body.get("expires_in_days")
    if "expires_in_days" in body and (isinstance(expires, bool) or not isinstance(expires, int) or expires <= 0):
        fields["expires_in_days"] = "must be a positive number of days"
    if fields:
        fail(400, "invalid", "validation failed", fields)
    billing.add_credit(state_of(request), ws["id"], amount, reason, expires)
    return ok(status=201)


async def find_user(request):
    _operator(request)
    email = request.query.get("email", "")
    user = state_of(request).user_by_email(email) if email else None
    if user is None:
        fail(404, "not_found", "user not found")
    return ok({"id": user["id"], "email": user["email"]})


async def ban(request):
    operator = _operator(request)
    state = state_of(request)
    user = state.users.get(request.match_info["user_id"])
    if user is None:
        fail(404, "not_found", "user not found")
    banned = request.match_info["action"] == "ban"
    if banned and user["id"] == operator["id"]:
        fail(400, "invalid", "operators cannot ban themselves")
    user["_banned"] = banned
    return ok()


def keys_state(state):
    """The platform's encryption keys: one active key encrypts every secret."""
    keys = state.family("admin_keys")
    if not keys:
        first = {"id": "key_1", "created_at": now_rfc3339()}
        keys.update(keys=[first], active="key_1", secrets={"key_1": 0}, rotations=0)
    return keys


async def key_status(request):
    _operator(request)
    keys = keys_state(state_of(request))
    return ok({
        "active_key_id": keys["active"],
        "keys": [dict(k, active=k["id"] == keys["active"], secrets=keys["secrets"].get(k["id"], 0))
                 for k in keys["keys"]],
        "rotations": keys["rotations"],
    })


async def rotate(request):
    _operator(request)
    keys = keys_state(state_of(request))
    new = {"id": f"key_{len(keys['keys']) + 1}", "created_at": now_rfc3339()}
    keys["keys"].append(new)
    # The background job re-encrypts every secret; in the emulator it finishes at once.
    moved = sum(keys["secrets"].values())
    keys["secrets"] = {k["id"]: 0 for k in keys["keys"]}
    keys["secrets"][new["id"]] = moved
    keys["active"] = new["id"]
    keys["rotations"] += 1
    return ok({"job_id": "job_" + secrets.token_hex(4)}, status=202)


def register(app):
    r = app.router
    r.add_get("/v1/admin/workspaces", list_workspaces)
    r.add_post("/v1/admin/workspaces/{workspace_id}/suspend", suspend)
    r.add_post("/v1/admin/workspaces/{workspace_id}/unsuspend", unsuspend)
    r.add_put("/v1/admin/workspaces/{workspace_id}/plan", set_plan)
    r.add_post("/v1/admin/workspaces/{workspace_id}/credits", credit)
    r.add_get("/v1/admin/users", find_user)
    r.add_post("/v1/admin/users/{user_id}/{action:ban|unban}", ban)
    r.add_get("/v1/admin/keys", key_status)
    r.add_post("/v1/admin/keys/rotate", rotate)
