"""Variables of environments: a shared set per environment and one set per service, sealing,
.env imports and the resolved view of one service.

References inside values take the form `${{ shared.NAME }}` (the environment's shared variable
NAME) or `${{ SERVICE.NAME }}` (variable NAME of the service of that name or slug in the same
environment). They are expanded once, without nesting; a reference that cannot be expanded stays
as written and is reported as a warning. A value that refers to a sealed variable is sealed in the
resolved view as well, so a secret never comes back in clear.
"""

import re

from aiohttp import web

from api import environment_for, fail, json_body, listing, ok, open_to_project_tokens, state_of

FAMILY = "variables"
REFERENCE = re.compile(r"\$\{\{\s*(.*?)\s*\}\}")
NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_.-]*$")


def store(state, env_id, service_id):
    """The variables of one scope: name -> {"value", "sealed"}, in insertion order."""
    return state.family(FAMILY).setdefault((env_id, service_id or ""), {})


def record(name, var):
    return {"name": name, "value": None if var["sealed"] else var["value"], "sealed": var["sealed"]}


def environment_of(request):
    """(project, environment) of the path's environment, which the user must reach; else 404."""
    return environment_for(request, request.match_info["env_id"])


def service_in(project, service_id):
    svc = next((s for s in project["services"] if s["id"] == service_id), None)
    if svc is None:
        fail(404, "not_found", "service not found")
    return svc


def scope_of(request, project, service_id=None):
    """The service identifier of the request's scope ("" for shared), checked against the project."""
    if service_id is None:
        service_id = request.query.get("service_id", "")
    if service_id:
        service_in(project, service_id)
    return service_id


# ---- resolution ----

def lookup(state, project, env, target):
    """(var, error) for a reference's target "scope.NAME"."""
    scope, dot, name = target.partition(".")
    if not dot or not scope or not name:
        return None, "reference must name a scope and a variable, as in shared.NAME"
    if scope == "shared":
        service_id, where = "", "the shared variables"
    else:
        svc = next((s for s in project["services"]
                    if s["name"].lower() == scope.lower() or s["slug"] == scope), None)
        if svc is None:
            return None, f"unknown service {scope}"
        service_id, where = svc["id"], f"service {svc['name']}"
    var = store(state, env["id"], service_id).get(name)
    if var is None:
        return None, f"{name} is not set in {where}"
    return var, None


def expand(state, project, env, name, value):
    """(expanded value or None when it uses a sealed value, warnings)."""
    warnings = []
    uses_sealed = False

    def substitute(match):
        nonlocal uses_sealed
        var, error = lookup(state, project, env, match.group(1))
        if error:
            warnings.append({"variable": name, "reference": match.group(0), "message": error})
            return match.group(0)
        if var["sealed"]:
            uses_sealed = True
        return var["value"]

    expanded = REFERENCE.sub(substitute, value)
    return (None if uses_sealed else expanded), warnings


def warnings_for(state, project, env, names, scope_vars):
    out = []
    for name in names:
        out.extend(expand(state, project, env, name, scope_vars[name]["value"])[1])
    return out


# ---- handlers ----

@open_to_project_tokens
async def list_variables(request):
    project, env = environment_of(request)
    service_id = scope_of(request, project)
    variables = store(state_of(request), env["id"], service_id)
    return listing(record(n, v) for n, v in sorted(variables.items()))


@open_to_project_tokens
async def set_variables(request):
    project, env = environment_of(request)
    body = await json_body(request)
    seal = body.get("seal", False)
    service_id = body.get("service_id", "")
    values = body.get("variables")
    fields = {}
    if not isinstance(seal, bool):
        fields["seal"] = "must be a boolean"
    if not isinstance(service_id, str):
        fields["service_id"] = "must be a string"
    if not isinstance(values, dict) or not values:
        fields["variables"] = "must be a non-empty object of names and values"
    elif not all(isinstance(v, str) for v in values.values()):
        fields["variables"] = "values must be strings"
    else:
        bad = [n for n in values if not NAME.match(n)]
        if bad:
            fields["variables"] = f"invalid name {bad[0]!r}: letters, digits and _ . -, not starting with a digit"
    if fields:
        fail(400, "invalid", "validation failed", fields)
    service_id = scope_of(request, project, service_id)
    state = state_of(request)
    with state.lock:
        variables = store(state, env["id"], service_id)
        for name, value in values.items():
            sealed = seal or variables.get(name, {}).get("sealed", False)
            variables[name] = {"value": value, "sealed": sealed}
        warnings = warnings_for(state, project, env, values.keys(), variables)
    return ok({"warnings": warnings})


@open_to_project_tokens
async def delete_variable(request):
    project, env = environment_of(request)
    service_id = scope_of(request, project)
    name = request.match_info["name"]
    variables = store(state_of(request), env["id"], service_id)
    if name not in variables:
        fail(404, "not_found", f"variable {name} not found")
    del variables[name]
    return web.Response(status=204)


@open_to_project_tokens
async def seal_variable(request):
    project, env = environment_of(request)
    service_id = scope_of(request, project)
    name = request.match_info["name"]
    var = store(state_of(request), env["id"], service_id).get(name)
    if var is None:
        fail(404, "not_found", f"variable {name} not found")
    var["sealed"] = True
    return web.Response(status=204)


def parse_dotenv(text):
    """[(name, value)] of a .env text: KEY=VALUE lines, "export " allowed, # comments, quotes."""
    pairs = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("export "):
            line = line[len("export "):].lstrip()
        name, eq, value = line.partition("=")
        name, value = name.strip(), value.strip()
        if not eq or not NAME.match(name):
            fail(400, "invalid_env_file", f"line {number}: expected KEY=VALUE")
        if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
            value = value[1:-1]
            if line.partition("=")[2].strip()[0] == '"':
                value = value.replace("\\n", "\n").replace('\\"', '"')
        elif " #" in value:
            value = value.split(" #", 1)[0].rstrip()
        pairs.append((name, value))
    return pairs


@open_to_project_tokens
async def import_variables(request):
    project, env = environment_of(request)
    service_id = scope_of(request, project)
    replace = request.query.get("replace", "") == "true"
    raw = await request.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        fail(400, "invalid_env_file", "the file is not UTF-8 text")
    pairs = parse_dotenv(text)
    state = state_of(request)
    with state.lock:
        variables = store(state, env["id"], service_id)
        written = {}
        for name, value in pairs:
            written[name] = {"value": value, "sealed": variables.get(name, {}).get("sealed", False)}
        deleted = 0
        if replace:
            for name in [n for n in variables if n not in written]:
                del variables[name]
                deleted += 1
        variables.update(written)
        warnings = warnings_for(state, project, env, written.keys(), variables)
    return ok({
        "variables": [record(n, v) for n, v in written.items()],
        "deleted": deleted,
        "warnings": warnings,
    })


@open_to_project_tokens
async def resolved(request):
    project, env = environment_of(request)
    svc = service_in(project, request.match_info["service_id"])
    state = state_of(request)
    merged = dict(store(state, env["id"], ""))
    merged.update(store(state, env["id"], svc["id"]))
    out, warnings = {}, []
    for name in sorted(merged):
        var = merged[name]
        if var["sealed"]:
            out[name] = None
            continue
        value, found = expand(state, project, env, name, var["value"])
        out[name] = value
        warnings.extend(found)
    return ok({"variables": out, "warnings": warnings})


def register(app):
    r = app.router
    r.add_get("/v1/environments/{env_id}/variables", list_variables)
    r.add_put("/v1/environments/{env_id}/variables", set_variables)
    r.add_post("/v1/environments/{env_id}/variables/import", import_variables)
    r.add_delete("/v1/environments/{env_id}/variables/{name}", delete_variable)
    r.add_post("/v1/environments/{env_id}/variables/{name}/seal", seal_variable)
    r.add_get("/v1/environments/{env_id}/services/{service_id}/variables/resolved", resolved)
