"""Public TCP proxies of service instances."""

import itertools

from api import fail, json_body, ok, public, state_of
from routes.resource_access import (INSTANCE, delete_reachable, instance, instance_listing, is_int,
                                    keep)
from state import new_id

FAMILY = "tcp_proxies"
PROXY_HOST = "tcp.skorra.app"
_ports = itertools.count(30001)


def add_proxy(state, project, service, env, target_port, **overrides):
    record = {
        "id": new_id("tcp"),
        "host": PROXY_HOST,
        "public_port": next(_ports),
        "target_port": target_port,
        "_project": project["id"],
        "_instance": (service["id"], env["id"]),
    }
    return keep(state, FAMILY, record, overrides)


async def create(request):
    project, service, env = instance(request)
    body = await json_body(request)
    port = body.get("target_port")
    if not is_int(port):
        fail(400, "invalid_port", "target_port must be an integer")
    if not 1 <= port <= 65535:
        fail(400, "invalid_port", "target_port must be between 1 and 65535")
    return ok(public(add_proxy(state_of(request), project, service, env, port)), status=201)


async def list_proxies(request):
    return instance_listing(request, FAMILY)


async def remove(request):
    return delete_reachable(request, FAMILY, "tcp proxy")


def register(app):
    app.router.add_post(INSTANCE + "/tcp-proxies", create)
    app.router.add_get(INSTANCE + "/tcp-proxies", list_proxies)
    app.router.add_delete("/v1/tcp-proxies/{id}", remove)
