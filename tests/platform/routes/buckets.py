"""S3-compatible buckets of environments."""

import re
import secrets

from api import environment_for, fail, json_body, listing, ok, public, state_of
from routes.resource_access import delete_reachable, keep
from state import new_id

FAMILY = "buckets"
ENDPOINT = "https://s3.skorra.app"


def normalized(name):
    """Bucket names become references in variables: lower case, runs of other characters as "-"."""
    return re.sub(r"[^a-z0-9_]+", "-", name.strip().lower()).strip("-")


def add_bucket(state, project, env, name, **overrides):
    record = {
        "id": new_id("bkt"),
        "name": name,
        "bucket_name": f"{name}-{secrets.token_hex(4)}",
        "endpoint": ENDPOINT,
        "_project": project["id"],
        "_environment": env["id"],
    }
    return keep(state, FAMILY, record, overrides)


async def create(request):
    project, env = environment_for(request, request.match_info["env_id"])
    body = await json_body(request)
    raw = body.get("name")
    name = normalized(raw) if isinstance(raw, str) else ""
    if not name:
        fail(400, "invalid_name", "name is required", {"name": "letters, digits, - or _"})
    state = state_of(request)
    if any(b["name"] == name and b["_environment"] == env["id"] for b in state.family(FAMILY).values()):
        fail(409, "bucket_exists", f"a bucket named {name} already exists in this environment")
    return ok(public(add_bucket(state, project, env, name)), status=201)


async def list_buckets(request):
    _, env = environment_for(request, request.match_info["env_id"])
    buckets = [b for b in state_of(request).family(FAMILY).values() if b["_environment"] == env["id"]]
    return listing(public(b) for b in buckets)


async def remove(request):
    return delete_reachable(request, FAMILY, "bucket")


def register(app):
    app.router.add_post("/v1/environments/{env_id}/buckets", create)
    app.router.add_get("/v1/environments/{env_id}/buckets", list_buckets)
    app.router.add_delete("/v1/buckets/{id}", remove)
