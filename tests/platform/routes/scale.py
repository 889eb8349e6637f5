"""Per-instance scaling and sleeping settings, and the per-project pull-request switch."""

from api import fail, json_body, ok, project_for, state_of
from routes.resource_access import INSTANCE, instance, is_int
from routes.volumes import volume_of

PROJECTS = "project_settings"


def project_settings(state, project_id):
    return state.family(PROJECTS).setdefault(project_id, {"pr_environments_enabled": False})


def _autoscale(value):
    if not isinstance(value, dict):
        fail(400, "invalid_autoscale", "autoscale must be an object")
    if value.get("disable") is True:
        return None
    rule = {}
    for key in ("min", "max", "cpu_percent"):
        if not is_int(value.get(key)):
            fail(400, "invalid_autoscale", f"autoscale.{key} must be an integer")
        rule[key] = value[key]
    if rule["min"] < 1:
        fail(400, "invalid_autoscale", "autoscale.min must be at least 1")
    if rule["min"] > rule["max"]:
        fail(400, "invalid_autoscale", "autoscale.min must not exceed autoscale.max")
    if not 1 <= rule["cpu_percent"] <= 100:
        fail(400, "invalid_autoscale", "autoscale.cpu_percent must be between 1 and 100")
    return rule


async def patch_instance(request):
    _, service, env = instance(request)
    body = await json_body(request)
    state = state_of(request)
    current = state.instance_settings(service["id"], env["id"])
    changes = {}
    if "num_replicas" in body:
        if not is_int(body["num_replicas"]) or body["num_replicas"] < 0:
            fail(400, "invalid_replicas", "num_replicas must be a whole number, 0 or more")
        changes["num_replicas"] = body["num_replicas"]
    if "autoscale" in body:
        changes["autoscale"] = _autoscale(body["autoscale"])
    if "sleep_when_idle" in body:
        if not isinstance(body["sleep_when_idle"], bool):
            fail(400, "invalid_sleep", "sleep_when_idle must be a boolean")
        changes["sleep_when_idle"] = body["sleep_when_idle"]
    merged = dict(current, **changes)
    many = merged["num_replicas"] > 1 or (merged["autoscale"] or {}).get("max", 1) > 1
    if many and volume_of(state, service["id"], env["id"]) is not None:
        fail(400, "volume_attached", "a service with a volume runs a single replica")
    current.update(changes)
    return ok(dict(current))


async def patch_project(request):
    project = project_for(request, request.match_info["project_id"])
    body = await json_body(request)
    settings = project_settings(state_of(request), project["id"])
    if "pr_environments_enabled" in body:
        if not isinstance(body["pr_environments_enabled"], bool):
            fail(400, "invalid_switch", "pr_environments_enabled must be a boolean")
        settings["pr_environments_enabled"] = body["pr_environments_enabled"]
    return ok(dict(project, **settings))


def register(app):
    app.router.add_patch(INSTANCE, patch_instance)
    app.router.add_patch("/v1/projects/{project_id}", patch_project)
