"""Shared by the service-resource routes: records kept per family, reached only through a
project the signed-in user belongs to."""

from aiohttp import web

from api import caller, fail, instance_for, listing, public, state_of


def keep(state, family, record, overrides):
    """Stores a new record of `family`, with the members a test overrides; returns it."""
    record.update(overrides)
    state.family(family)[record["id"]] = record
    return record


def reachable(request, family, record_id, what):
    """The record `record_id` of `family` when the caller can reach its project (and, for a
    record of a service instance, its environment), else a 404."""
    who = caller(request)
    state = state_of(request)
    record = state.family(family).get(record_id)
    if record is not None:
        project = state.projects.get(record["_project"])
        env_id = record["_instance"][1] if "_instance" in record else None
        if project is not None and who.reaches(state, project, env_id):
            return record
    fail(404, "not_found", f"{what} not found")


def delete_reachable(request, family, what):
    """Deletes the record named in the path (see `reachable`)."""
    record = reachable(request, family, request.match_info["id"], what)
    del state_of(request).family(family)[record["id"]]
    return web.Response(status=204)


def of_instance(state, family, service_id, env_id):
    """The records of one service instance, in creation order."""
    return [r for r in state.family(family).values() if r["_instance"] == (service_id, env_id)]


def instance(request):
    """(project, service, environment) of the instance named in the path."""
    return instance_for(request, request.match_info["service_id"], request.match_info["env_id"])


def instance_listing(request, family):
    """The records of `family` that belong to the instance named in the path, as a listing."""
    instance(request)
    sid, eid = request.match_info["service_id"], request.match_info["env_id"]
    return listing(public(r) for r in of_instance(state_of(request), family, sid, eid))


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


INSTANCE = "/v1/services/{service_id}/instances/{env_id}"
