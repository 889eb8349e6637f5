"""Shared by the service-resource routes: records kept per family, reached only through a
project the signed-in user belongs to."""

import secrets

from api import current_user, fail, instance_for, state_of


def public(record):
    """The API form of a record: members starting with "_" are the emulator's own."""
    return {k: v for k, v in record.items() if not k.startswith("_")}


def new_id(prefix):
    return f"{prefix}_{secrets.token_hex(6)}"


def reachable(request, family, record_id, what):
    """The record `record_id` of `family` when the user can reach its project, else a 404."""
    user = current_user(request)
    state = state_of(request)
    record = state.family(family).get(record_id)
    if record is not None:
        project = state.projects.get(record["_project"])
        if project is not None and state.can_access_project(user["id"], project):
            return record
    fail(404, "not_found", f"{what} not found")


def of_instance(state, family, service_id, env_id):
    """The records of one service instance, in creation order."""
    return [r for r in state.family(family).values() if r["_instance"] == (service_id, env_id)]


def instance(request):
    """(project, service, environment) of the instance named in the path."""
    return instance_for(request, request.match_info["service_id"], request.match_info["env_id"])


def environment_for(request, env_id):
    """(project, environment) of an environment the user can reach, or a 404."""
    user = current_user(request)
    state = state_of(request)
    project, env = state.find_environment(env_id)
    if env is None or not state.can_access_project(user["id"], project):
        fail(404, "not_found", "environment not found")
    return project, env


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


INSTANCE = "/v1/services/{service_id}/instances/{env_id}"
