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


def current_user(request):
    """The signed-in user, or a 401 envelope."""
    state = state_of(request)
    auth = request.headers.get("Authorization", "")
    if not auth.startswith("Bearer "):
        fail(401, "unauthorized", "")
    token = auth[len("Bearer "):]
    user_id = state.tokens.get(token)
    if user_id is None:
        fail(401, "unauthorized", "invalid or expired token")
    user = state.users[user_id]
    if user.get("_banned"):
        fail(403, "banned", "this account is banned")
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
    """A project the signed-in user can reach, or 404."""
    user = current_user(request)
    state = state_of(request)
    project = state.projects.get(project_id)
    if project is None or not state.can_access_project(user["id"], project):
        fail(404, "not_found", "project not found")
    return project


def instance_for(request, service_id, env_id):
    """(project, service, environment) of a service instance the user can reach, or 404."""
    user = current_user(request)
    state = state_of(request)
    project, service = state.find_service(service_id)
    if service is None or not state.can_access_project(user["id"], project):
        fail(404, "not_found", "service not found")
    env = next((e for e in project["environments"] if e["id"] == env_id), None)
    if env is None:
        fail(404, "not_found", "environment not found")
    return project, service, env


def environment_for(request, env_id):
    """(project, environment) of an environment the user can reach, or a 404."""
    user = current_user(request)
    state = state_of(request)
    project, env = state.find_environment(env_id)
    if env is None or not state.can_access_project(user["id"], project):
        fail(404, "not_found", "environment not found")
    return project, env
