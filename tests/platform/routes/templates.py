"""The template catalogue, deploying a template into a project, exporting a project as a template
description and saving a description as a workspace's template."""

import json
import re

from api import current_user, fail, json_body, listing, ok, project_for, public, state_of
from routes import tcp_proxy, volumes

FAMILY = "templates"
# (code, name, category, description, container port)
BUILTIN = [
    ("postgres", "PostgreSQL", "database", "PostgreSQL 16 with a persistent volume", 5432),
    ("mysql", "MySQL", "database", "MySQL 8 with a persistent volume", 3306),
    ("redis", "Redis", "database", "Redis 7, in-memory cache and queues", 6379),
    ("mongodb", "MongoDB", "database", "MongoDB 7 document database", 27017),
]
_CODE = re.compile(r"^[a-z0-9][a-z0-9-]*$")


def saved_templates(state):
    return state.family(FAMILY)


def catalogue(state, user_id):
    """Built-in templates, then saved ones that are public or belong to the user's workspaces."""
    entries = [{"code": c, "name": n, "category": cat, "description": d} for c, n, cat, d, _ in BUILTIN]
    for t in saved_templates(state).values():
        if t["public"] or user_id in state.members.get(t["_workspace"], {}):
            entries.append({k: t[k] for k in ("code", "name", "category", "description")})
    return entries


async def list_templates(request):
    user = current_user(request)
    return listing(catalogue(state_of(request), user["id"]))


def _unique_name(project, wanted):
    taken = {s["name"].lower() for s in project["services"]}
    name, n = wanted, 1
    while name.lower() in taken:
        n += 1
        name = f"{wanted}-{n}"
    return name


def _blueprints(state, user_id, code):
    """(service name, container port) pairs that a template creates."""
    for c, _, _, _, port in BUILTIN:
        if c == code:
            return [(c, port)]
    saved = saved_templates(state).get(code)
    if saved is None or not (saved["public"] or user_id in state.members.get(saved["_workspace"], {})):
        fail(404, "not_found", f"template {code} not found")
    services = saved["_services"]
    if isinstance(services, dict):
        return [(name, (spec or {}).get("port") if isinstance(spec, dict) else None) for name, spec in services.items()]
    return [(s.get("name", code), s.get("port")) for s in services if isinstance(s, dict)]


async def deploy(request):
    user = current_user(request)
    project = project_for(request, request.match_info["project_id"])
    body = await json_body(request)
    state = state_of(request)
    env = next((e for e in project["environments"] if e["id"] == body.get("environment_id")), None)
    if env is None:
        fail(400, "invalid_environment", "environment_id must name an environment of the project")
    expose = body.get("public", False)
    if not isinstance(expose, bool):
        fail(400, "invalid_public", "public must be a boolean")
    created = []
    for name, port in _blueprints(state, user["id"], request.match_info["code"]):
        service = state.create_service(project, _unique_name(project, name))
        created.append(service)
        if expose and isinstance(port, int):
            tcp_proxy.add_proxy(state, project, service, env, port)
    return ok({"services": created}, status=201)


def export_description(state, project, env):
    services = []
    for s in project["services"]:
        settings = state.instance_settings(s["id"], env["id"])
        volume = volumes.volume_of(state, s["id"], env["id"])
        services.append({
            "name": s["name"],
            "replicas": settings["num_replicas"],
            "autoscale": settings["autoscale"],
            "sleep_when_idle": settings["sleep_when_idle"],
            "volume": None if volume is None else {"mount_path": volume["mount_path"], "size_mb": volume["size_mb"]},
        })
    return {"name": project["name"], "description": project["description"], "environment": env["name"],
            "services": services}


async def export(request):
    project = project_for(request, request.match_info["project_id"])
    env_id = request.query.get("environment_id", project["base_environment_id"])
    env = next((e for e in project["environments"] if e["id"] == env_id), None)
    if env is None:
        fail(404, "not_found", "environment not found")
    return ok(export_description(state_of(request), project, env))


async def save(request):
    user = current_user(request)
    state = state_of(request)
    workspace_id = request.match_info["workspace_id"]
    if user["id"] not in state.members.get(workspace_id, {}):
        fail(404, "not_found", "workspace not found")
    body = await json_body(request)
    code, name = body.get("code"), body.get("name")
    if not isinstance(code, str) or not _CODE.match(code):
        fail(400, "invalid_code", "code must be lower-case letters, digits and hyphens",
             {"code": "for example my-stack"})
    if not isinstance(name, str) or not name.strip():
        fail(400, "invalid_name", "name is required")
    services = body.get("services")
    if services is None:
        services = []
    if not isinstance(services, (list, dict)):
        fail(400, "invalid_services", "services must be a list or an object")
    if code in saved_templates(state) or any(code == b[0] for b in BUILTIN):
        fail(409, "code_taken", f"template code {code} is already taken")
    record = {
        "code": code,
        "name": name,
        "category": body.get("category", ""),
        "description": body.get("description", ""),
        "public": body.get("public") is True,
        "_workspace": workspace_id,
        "_services": services,
        "_services_text": json.dumps(body.get("services")),
    }
    saved_templates(state)[code] = record
    return ok(public(record), status=201)


def register(app):
    app.router.add_get("/v1/templates", list_templates)
    app.router.add_post("/v1/projects/{project_id}/templates/{code}/deploy", deploy)
    app.router.add_get("/v1/projects/{project_id}/template-export", export)
    app.router.add_post("/v1/workspaces/{workspace_id}/templates", save)
