"""Public domains of service instances, with the DNS records a custom domain needs."""

import re
import secrets

from api import fail, json_body, ok, public, state_of
from routes.resource_access import (INSTANCE, delete_reachable, instance, instance_listing, is_int,
                                    keep, reachable)
from state import new_id

FAMILY = "domains"
BASE_DOMAIN = "skorra.app"
_NAME = re.compile(r"^(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$")


def add_domain(state, project, service, env, domain=None, target_port=None, **overrides):
    """A domain of the instance as the platform creates it; tests may override any member."""
    if domain is None:
        record = {"domain": f"{service['slug']}-{secrets.token_hex(3)}.{BASE_DOMAIN}",
                  "kind": "generated", "status": "active", "dns_records": []}
    else:
        record = {
            "domain": domain,
            "kind": "custom",
            "status": "pending_dns",
            "dns_records": [
                {"type": "CNAME", "name": domain, "value": f"{service['slug']}.edge.{BASE_DOMAIN}",
                 "purpose": "routes traffic to the service"},
                {"type": "TXT", "name": f"_skorra-challenge.{domain}",
                 "value": f"skorra-verify={secrets.token_hex(8)}", "purpose": "proves ownership"},
            ],
        }
    record = {
        "id": new_id("dom"),
        "domain": record["domain"],
        "kind": record["kind"],
        "status": record["status"],
        "target_port": target_port,
        "last_error": "",
        "dns_records": record["dns_records"],
        "_project": project["id"],
        "_instance": (service["id"], env["id"]),
    }
    return keep(state, FAMILY, record, overrides)


async def create(request):
    project, service, env = instance(request)
    body = await json_body(request)
    state = state_of(request)
    domain = body.get("domain")
    if domain is not None:
        if not isinstance(domain, str) or not _NAME.match(domain):
            fail(400, "invalid_domain", "invalid domain name", {"domain": "must be a DNS name such as app.example.com"})
        if any(d["domain"] == domain for d in state.family(FAMILY).values()):
            fail(409, "domain_taken", "domain is already in use")
    port = body.get("target_port")
    if port is not None and (not is_int(port) or not 1 <= port <= 65535):
        fail(400, "invalid_port", "target_port must be between 1 and 65535")
    return ok(public(add_domain(state, project, service, env, domain, port)), status=201)


async def list_domains(request):
    return instance_listing(request, FAMILY)


async def show(request):
    return ok(public(reachable(request, FAMILY, request.match_info["id"], "domain")))


async def verify(request):
    record = reachable(request, FAMILY, request.match_info["id"], "domain")
    if record["kind"] != "custom":
        fail(400, "not_custom", "only custom domains need a DNS check")
    # The emulator's DNS always answers: the records count as found.
    record["status"] = "pending_certificate"
    record["last_error"] = ""
    return ok({"id": record["id"], "status": record["status"]}, status=202)


async def remove(request):
    return delete_reachable(request, FAMILY, "domain")


def register(app):
    app.router.add_post(INSTANCE + "/domains", create)
    app.router.add_get(INSTANCE + "/domains", list_domains)
    app.router.add_get("/v1/domains/{id}", show)
    app.router.add_post("/v1/domains/{id}/verify", verify)
    app.router.add_delete("/v1/domains/{id}", remove)
