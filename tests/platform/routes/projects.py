"""Workspaces, projects, environments, services, service settings and project tokens."""

from api import (current_user, environment_for, fail, instance_for, json_body, listing, ok,
                 open_to_project_tokens, project_for, public, state_of, workspace_for)


def _name(body, member="name"):
    value = body.get(member)
    if not isinstance(value, str) or not value.strip():
        fail(400, "invalid", "validation failed", {member: "is required"})
    return value


# ---- workspaces and projects ----

async def list_workspaces(request):
    user = current_user(request)
    return listing(state_of(request).workspaces_of(user["id"]))


async def list_projects(request):
    _, ws = workspace_for(request)
    state = state_of(request)
    return listing(p for p in state.projects.values() if p["workspace_id"] == ws["id"])


async def create_project(request):
    _, ws = workspace_for(request)
    body = await json_body(request)
    name = _name(body)
    description = body.get("description") or ""
    project = state_of(request).create_project(ws["id"], name, description)
    return ok(project, status=201)


# A job that names a service (`--service NAME`) looks it up in the project first.
@open_to_project_tokens
async def get_project(request):
    return ok(project_for(request, request.match_info["project_id"]))


async def delete_project(request):
    state = state_of(request)
    project = project_for(request, request.match_info["project_id"])
    with state.lock:
        state.projects.pop(project["id"], None)
        services = {s["id"] for s in project["services"]}
        for key in [k for k in state.instances if k[0] in services]:
            del state.instances[key]
        for token in state.tokens_of_project(project["id"]):
            del state.project_tokens[token["id"]]
    return ok()


# ---- environments ----

async def create_environment(request):
    state = state_of(request)
    project = project_for(request, request.match_info["project_id"])
    body = await json_body(request)
    name = _name(body)
    source_id = body.get("source_environment_id")
    with state.lock:
        if any(e["name"].lower() == name.lower() for e in project["environments"]):
            fail(409, "conflict", f"an environment named {name} already exists")
        if source_id is not None and not any(e["id"] == source_id for e in project["environments"]):
            fail(400, "invalid", "validation failed",
                 {"source_environment_id": "is not an environment of this project"})
        env = state.create_environment(project, name)
    return ok(env, status=201)


async def delete_environment(request):
    state = state_of(request)
    project, env = environment_for(request, request.match_info["environment_id"])
    if env["id"] == project["base_environment_id"]:
        fail(400, "invalid", "the base environment cannot be deleted")
    with state.lock:
        project["environments"] = [e for e in project["environments"] if e["id"] != env["id"]]
        for key in [k for k in state.instances if k[1] == env["id"]]:
            del state.instances[key]
    return ok()


# ---- services ----

async def create_service(request):
    state = state_of(request)
    project = project_for(request, request.match_info["project_id"])
    body = await json_body(request)
    name = _name(body)
    source = body.get("source")
    if source is not None:
        if not isinstance(source, dict) or not all(
                isinstance(source.get(k, ""), str) for k in ("repo", "branch", "image")):
            fail(400, "invalid", "validation failed", {"source": "must hold repo, branch and image texts"})
        source = {k: source.get(k, "") for k in ("repo", "branch", "image")}
    with state.lock:
        if any(s["name"].lower() == name.lower() for s in project["services"]):
            fail(409, "conflict", f"a service named {name} already exists")
        svc = state.create_service(project, name)
        state.service_sources[svc["id"]] = source
    return ok(svc, status=201)


async def get_instance(request):
    _, service, env = instance_for(request, request.match_info["service_id"],
                                   request.match_info["environment_id"])
    return ok(dict(state_of(request).instance_settings(service["id"], env["id"])))


# ---- project tokens ----

async def create_token(request):
    state = state_of(request)
    project = project_for(request, request.match_info["project_id"])
    body = await json_body(request)
    name = _name(body)
    env_id = body.get("environment_id")
    if not any(e["id"] == env_id for e in project["environments"]):
        fail(400, "invalid", "validation failed", {"environment_id": "is not an environment of this project"})
    record = state.create_project_token(project, name, env_id)
    return ok({"id": record["id"], "token": record["_secret"]}, status=201)


async def list_tokens(request):
    state = state_of(request)
    project = project_for(request, request.match_info["project_id"])
    return listing(public(t) for t in state.tokens_of_project(project["id"]))


async def revoke_token(request):
    state = state_of(request)
    project = project_for(request, request.match_info["project_id"])
    token = state.project_tokens.get(request.match_info["token_id"])
    if token is None or token["_project"] != project["id"]:
        fail(404, "not_found", "token not found")
    del state.project_tokens[token["id"]]
    return ok()


def register(app):
    r = app.router
    r.add_get("/v1/workspaces", list_workspaces)
    r.add_get("/v1/workspaces/{workspace_id}/projects", list_projects)
    r.add_post("/v1/workspaces/{workspace_id}/projects", create_project)
    r.add_get("/v1/projects/{project_id}", get_project)
    r.add_delete("/v1/projects/{project_id}", delete_project)
    r.add_post("/v1/projects/{project_id}/environments", create_environment)
    r.add_delete("/v1/environments/{environment_id}", delete_environment)
    r.add_post("/v1/projects/{project_id}/services", create_service)
    r.add_get("/v1/services/{service_id}/instances/{environment_id}", get_instance)
    r.add_post("/v1/projects/{project_id}/tokens", create_token)
    r.add_get("/v1/projects/{project_id}/tokens", list_tokens)
    r.add_delete("/v1/projects/{project_id}/tokens/{token_id}", revoke_token)
