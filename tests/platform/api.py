"""Helpers shared by every route module: the error envelope, authentication, JSON bodies and
the checks that the signed-in user may reach what a path names."""

import json

from aiohttp import web


class ApiFailure(web.HTTPException):
    """Raised by handlers; rendered as the platform's error envelope."""

    def __init__(self, status, code, message, fields=None):
        self.status_code = status
        super().__init__(
            text=json.dumps({"error": {"code": code, "message": message, **({"fields": fields} if fields else {})}}),
            content_type="application/json",
        )


def fail(status, code, message, fields=None):
    raise ApiFailure(status, code, message, fields)


def ok(data=None, status=200):
    if data is None:
        return web.Response(status=204 if status == 200 else status)
    return web.json_response(data, status=status, dumps=lambda v: json.dumps(v, ensure_ascii=False))


def listing(items):
    return ok({"data": list(items)})


def public(record):
    """The API form of a record: members starting with "_" are the emulator's own."""
    return {k: v for k, v in record.items() if not k.startswith("_")}


def state_of(request):
    return request.app["state"]


PROJECT_TOKEN_REFUSED = "a project token can only deploy, read logs and manage variables of its environment"


def open_to_project_tokens(handler):
    """Marks a route that a project token may call, within its own project and environment: the
    calls an automated job makes (deploying, reading deployments and logs, variables)."""
    handler.open_to_project_tokens = True
    return handler


class Caller:
    """Who sent a request: a signed-in user, or a project token on a route open to it."""

    def __init__(self, user=None, project_token=None):
        self.user = user
        self.project_token = project_token

    def reaches(self, state, project, env_id=None):
        """Whether the caller reaches the project: a member reaches every environment of it, a
        project token only its own project and environment (another environment of its project
        is a 403 envelope, so that a job pointed at the wrong one learns why)."""
        if self.user is not None:
            return state.can_access_project(self.user["id"], project)
        if self.project_token["_project"] != project["id"]:
            return False
        if env_id is not None and env_id != self.project_token["environment_id"]:
            fail(403, "forbidden", "this project token belongs to another environment")
        return True


def caller(request):
    """The request's Caller; a 401 envelope for no or an unknown token, a 403 one for a banned
    user or for a project token on a route not open to it."""
    state = state_of(request)
    auth = request.headers.get("Authorization", "")
    if not auth.startswith("Bearer "):
        fail(401, "unauthorized", "")
    token = auth[len("Bearer "):]
    user_id = state.tokens.get(token)
    if user_id is not None:
        user = state.users[user_id]
        if user.get("_banned"):
            fail(403, "banned", "this account is banned")
        return Caller(user=user)
    project_token = state.project_token_by_secret(token)
    if project_token is None:
        fail(401, "unauthorized", "invalid or expired token")
    if not getattr(request.match_info.handler, "open_to_project_tokens", False):
        fail(403, "forbidden", PROJECT_TOKEN_REFUSED)
    return Caller(project_token=project_token)


def current_user(request):
    """The signed-in user, or a 401 envelope (a 403 one for a project token)."""
    user = caller(request).user
    if user is None:
        fail(403, "forbidden", PROJECT_TOKEN_REFUSED)
    return user


def bearer_token(request):
    auth = request.headers.get("Authorization", "")
    return auth[len("Bearer "):] if auth.startswith("Bearer ") else ""


async def json_body(request):
    """The request's JSON object body ({} when empty); a 400 envelope when it is not JSON."""
    raw = await request.read()
    if not raw:
        return {}
    try:
        value = json.loads(raw)
    except ValueError:
        fail(400, "bad_request", "invalid JSON body")
    if not isinstance(value, dict):
        fail(400, "bad_request", "JSON body must be an object")
    return value


def workspace_for(request):
    """(user, workspace) of the workspace named in the path, for a member of it; else a 404."""
    user = current_user(request)
    state = state_of(request)
    ws_id = request.match_info["workspace_id"]
    if ws_id not in state.workspaces or user["id"] not in state.members.get(ws_id, {}):
        fail(404, "not_found", "workspace not found")
    return user, state.workspaces[ws_id]


def project_for(request, project_id):
    """A project the caller can reach, or 404."""
    who = caller(request)
    state = state_of(request)
    project = state.projects.get(project_id)
    if project is None or not who.reaches(state, project):
        fail(404, "not_found", "project not found")
    return project


def instance_for(request, service_id, env_id):
    """(project, service, environment) of a service instance the caller can reach, or 404."""
    who = caller(request)
    state = state_of(request)
    project, service = state.find_service(service_id)
    if service is None or not who.reaches(state, project):
        fail(404, "not_found", "service not found")
    env = next((e for e in project["environments"] if e["id"] == env_id), None)
    if env is None:
        fail(404, "not_found", "environment not found")
    who.reaches(state, project, env["id"])
    return project, service, env


def environment_for(request, env_id):
    """(project, environment) of an environment the caller can reach, or a 404."""
    who = caller(request)
    state = state_of(request)
    project, env = state.find_environment(env_id)
    if env is None or not who.reaches(state, project, env["id"]):
        fail(404, "not_found", "environment not found")
    return project, env
