"""Plans, workspace billing (overview, limits, plan, payment method), invoices and metered usage.

Money is kept as the platform keeps it: cents for prices, limits and credits, micro-amounts
(millionths of a dollar) for metered usage.
"""

import re
import secrets
from datetime import date, datetime, timedelta, timezone

from aiohttp import web

from api import current_user, fail, json_body, listing, ok, state_of

PLANS = [
    {"code": "hobby", "name": "Hobby", "price_cents": 0, "included_usage_cents": 500,
     "max_projects": 3, "max_replicas": 1, "max_cpu_millis": 500, "max_memory_mb": 512},
    {"code": "pro", "name": "Pro", "price_cents": 2000, "included_usage_cents": 1000,
     "max_projects": 20, "max_replicas": 5, "max_cpu_millis": 2000, "max_memory_mb": 4096},
    {"code": "team", "name": "Team", "price_cents": 9900, "included_usage_cents": 5000,
     "max_projects": 100, "max_replicas": 20, "max_cpu_millis": 8000, "max_memory_mb": 16384},
]
METERS = ["cpu", "memory", "volume", "egress"]
_DATE = re.compile(r"^\d{4}-\d{2}-\d{2}$")


def plan(code):
    return next((p for p in PLANS if p["code"] == code), None)


def server(state):
    """Platform-wide billing switches; a test may turn charging off."""
    return state.family("billing_server").setdefault("settings", {"enabled": True})


def account(state, workspace_id):
    """The billing record of a workspace, created on first use."""
    return state.family("billing").setdefault(workspace_id, {
        "plan": "hobby",
        "spend_limit_cents": None,
        "spend_alert_cents": None,
        "has_payment_method": False,
        "billing_email": "",
        "suspend_reason": "",
        "suspend_message": "",
        "suspended_at": None,
        "credits": [],
        "usage": [],
        "invoices": [],
    })


def add_usage(state, workspace_id, meter, quantity, cost_micros, project_id=None, service_id=None,
              day=None):
    """One metered usage record; `day` is a YYYY-MM-DD date (default: today, UTC)."""
    record = {"project_id": project_id, "service_id": service_id, "meter": meter,
              "quantity": quantity, "cost_micros": cost_micros,
              "day": day or datetime.now(timezone.utc).date().isoformat()}
    account(state, workspace_id)["usage"].append(record)
    return record


def add_invoice(state, workspace_id, period_start, total_cents, usage_cents, status="paid",
                hosted_url=None):
    record = {"period_start": period_start, "total_cents": total_cents, "usage_cents": usage_cents,
              "status": status,
              "hosted_url": hosted_url or f"https://billing.skorra.dev/i/{secrets.token_hex(6)}"}
    account(state, workspace_id)["invoices"].append(record)
    return record


def add_credit(state, workspace_id, amount_cents, reason="", expires_in_days=None):
    expires = None
    if expires_in_days is not None:
        expires = (datetime.now(timezone.utc) + timedelta(days=expires_in_days)).isoformat()
    record = {"amount_cents": amount_cents, "reason": reason, "expires_at": expires}
    account(state, workspace_id)["credits"].append(record)
    return record


def month_bounds(today=None):
    today = today or datetime.now(timezone.utc).date()
    start = today.replace(day=1)
    end = (start + timedelta(days=32)).replace(day=1)
    return start, end


def usage_between(record, start, end):
    return [u for u in record["usage"] if start <= date.fromisoformat(u["day"]) < end]


def month_usage_micros(state, workspace_id):
    start, end = month_bounds()
    return sum(u["cost_micros"] for u in usage_between(account(state, workspace_id), start, end))


def credits_cents(record):
    now = datetime.now(timezone.utc).isoformat()
    return sum(c["amount_cents"] for c in record["credits"] if c["expires_at"] is None or c["expires_at"] > now)


def is_suspended(record):
    return record["suspended_at"] is not None


def _workspace(request, manage=False):
    """(user, workspace) for a member; `manage` asks for the owner or an admin of the workspace."""
    user = current_user(request)
    state = state_of(request)
    ws_id = request.match_info["workspace_id"]
    role = state.members.get(ws_id, {}).get(user["id"])
    if ws_id not in state.workspaces or role is None:
        fail(404, "not_found", "workspace not found")
    if manage and role not in ("owner", "admin"):
        fail(403, "forbidden", "only the workspace's owner or admins can change billing")
    return user, state.workspaces[ws_id]


# ---- plans and the overview ----

async def list_plans(request):
    current_user(request)
    return listing(PLANS)


async def overview(request):
    _, ws = _workspace(request)
    state = state_of(request)
    record = account(state, ws["id"])
    current = plan(record["plan"]) or PLANS[0]
    start, end = month_bounds()
    by_meter = {}
    for u in usage_between(record, start, end):
        entry = by_meter.setdefault(u["meter"], {"meter": u["meter"], "quantity": 0.0, "cost_micros": 0})
        entry["quantity"] += u["quantity"]
        entry["cost_micros"] += u["cost_micros"]
    ordered = sorted(by_meter.values(), key=lambda e: (METERS.index(e["meter"]) if e["meter"] in METERS
                                                       else len(METERS), e["meter"]))
    usage_micros = sum(e["cost_micros"] for e in ordered)
    usage_cents = (usage_micros + 5000) // 10000
    estimated = current["price_cents"] + max(0, usage_cents - current["included_usage_cents"])
    return ok({
        "billing": {
            "plan": record["plan"],
            "suspend_reason": record["suspend_reason"],
            "spend_limit_cents": record["spend_limit_cents"],
            "spend_alert_cents": record["spend_alert_cents"],
            "has_payment_method": record["has_payment_method"],
            "billing_email": record["billing_email"],
        },
        "plan": {"name": current["name"], "price_cents": current["price_cents"],
                 "included_usage_cents": current["included_usage_cents"]},
        "billing_enabled": server(state)["enabled"],
        "usage": ordered,
        "usage_cents": usage_cents,
        "estimated_cents": estimated,
        "credits_cents": credits_cents(record),
        "suspension_reason": record["suspend_reason"] if is_suspended(record) else "",
    })


# ---- changes ----

def _cents_member(body, name, fields):
    value = body.get(name)
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        fields[name] = "must be a whole, non-negative number of cents"
    return value


async def update_billing(request):
    _, ws = _workspace(request, manage=True)
    body = await json_body(request)
    known = {"spend_limit_cents", "spend_alert_cents", "clear_spend_limit", "clear_spend_alert", "billing_email"}
    fields = {name: "is not a billing setting" for name in body if name not in known}
    if not body:
        fail(400, "invalid", "nothing to change")
    for name in ("spend_limit_cents", "spend_alert_cents"):
        if name in body:
            _cents_member(body, name, fields)
    for name in ("clear_spend_limit", "clear_spend_alert"):
        if name in body and not isinstance(body[name], bool):
            fields[name] = "must be true or false"
    if body.get("clear_spend_limit") and "spend_limit_cents" in body:
        fields["clear_spend_limit"] = "conflicts with spend_limit_cents"
    if body.get("clear_spend_alert") and "spend_alert_cents" in body:
        fields["clear_spend_alert"] = "conflicts with spend_alert_cents"
    email = body.get("billing_email")
    if "billing_email" in body and (not isinstance(email, str) or (email and "@" not in email)):
        fields["billing_email"] = "must be an e-mail address or empty"
    if fields:
        fail(400, "invalid", "validation failed", fields)
    record = account(state_of(request), ws["id"])
    for name in ("spend_limit_cents", "spend_alert_cents", "billing_email"):
        if name in body:
            record[name] = body[name]
    if body.get("clear_spend_limit"):
        record["spend_limit_cents"] = None
    if body.get("clear_spend_alert"):
        record["spend_alert_cents"] = None
    return ok()


async def change_plan(request):
    _, ws = _workspace(request, manage=True)
    body = await json_body(request)
    code = body.get("plan")
    if not isinstance(code, str) or plan(code) is None:
        fail(400, "invalid", "validation failed", {"plan": "is not a plan; see `skorra billing plan`"})
    record = account(state_of(request), ws["id"])
    if code != "hobby" and not record["has_payment_method"]:
        fail(402, "payment_required", "add a payment method first: `skorra billing payment-method`")
    record["plan"] = code
    return ok()


async def payment_method(request):
    _, ws = _workspace(request, manage=True)
    state = state_of(request)
    token = secrets.token_urlsafe(12)
    state.family("payment_pages")[token] = ws["id"]
    return ok({"url": f"{request.url.origin()}/pay/{token}"})


async def payment_page(request):
    """The page behind a payment link: visiting it stands for adding a card."""
    state = state_of(request)
    ws_id = state.family("payment_pages").pop(request.match_info["token"], None)
    if ws_id is None:
        return web.Response(status=404, text="This link has expired.")
    account(state, ws_id)["has_payment_method"] = True
    return web.Response(text="Card added.")


async def invoices(request):
    _, ws = _workspace(request)
    record = account(state_of(request), ws["id"])
    return listing(sorted(record["invoices"], key=lambda i: i["period_start"], reverse=True))


# ---- usage ----

def _day(request, name, fields):
    value = request.query.get(name, "")
    if not value:
        return None
    try:
        if not _DATE.match(value):
            raise ValueError
        return date.fromisoformat(value)
    except ValueError:
        fields[name] = "must be a date (YYYY-MM-DD)"
        return None


async def usage(request):
    _, ws = _workspace(request)
    by = request.query.get("by") or "project"
    fields = {}
    if by not in ("project", "service"):
        fields["by"] = "must be project or service"
    start, end = _day(request, "from", fields), _day(request, "to", fields)
    if fields:
        fail(400, "invalid", "validation failed", fields)
    month_start, month_end = month_bounds()
    start = start or (month_start if end is None else date.min)
    end = end or (month_end if "from" not in request.query else date.max)
    rows = {}
    for u in usage_between(account(state_of(request), ws["id"]), start, end):
        if by == "service":
            key = (u["service_id"], u["meter"])
            line = {"project_id": u["project_id"], "service_id": u["service_id"]}
        else:
            key = (u["project_id"], u["meter"])
            line = {"project_id": u["project_id"], "service_id": None}
        entry = rows.setdefault(key, dict(line, meter=u["meter"], quantity=0.0, cost_micros=0))
        entry["quantity"] += u["quantity"]
        entry["cost_micros"] += u["cost_micros"]
    return listing(rows.values())


def register(app):
    r = app.router
    r.add_get("/v1/plans", list_plans)
    r.add_get("/v1/workspaces/{workspace_id}/billing", overview)
    r.add_patch("/v1/workspaces/{workspace_id}/billing", update_billing)
    r.add_put("/v1/workspaces/{workspace_id}/billing/plan", change_plan)
    r.add_post("/v1/workspaces/{workspace_id}/billing/payment-method", payment_method)
    r.add_get("/pay/{token}", payment_page)
    r.add_get("/v1/workspaces/{workspace_id}/invoices", invoices)
    r.add_get("/v1/workspaces/{workspace_id}/usage", usage)
