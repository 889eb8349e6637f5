"""Persistent volumes of service instances, their backups and restores."""

from aiohttp import web

from api import fail, json_body, listing, ok, public, state_of
from routes.resource_access import INSTANCE, instance, is_int, keep, reachable
from state import new_id, now_rfc3339

VOLUMES = "volumes"
BACKUPS = "backups"
SCHEDULES = ("none", "daily", "weekly")
MODES = ("online", "stop")


def volume_of(state, service_id, env_id):
    return next((v for v in state.family(VOLUMES).values() if v["_instance"] == (service_id, env_id)), None)


def add_volume(state, project, service, env, mount_path="/data", size_mb=5120, **overrides):
    record = {
        "id": new_id("vol"),
        "mount_path": mount_path,
        "size_mb": size_mb,
        "backup_schedule": "none",
        "backup_mode": "online",
        "last_backup_at": "",
        "restore_status": "",
        "_project": project["id"],
        "_instance": (service["id"], env["id"]),
    }
    return keep(state, VOLUMES, record, overrides)


def add_backup(state, volume, **overrides):
    record = {
        "id": new_id("bak"),
        "kind": "manual",
        "status": "completed",
        "size_bytes": volume["size_mb"] * 1024 * 3,  # the emulator's volumes are mostly empty
        "created_at": now_rfc3339(),
        "error": "",
        "_project": volume["_project"],
        "_volume": volume["id"],
    }
    keep(state, BACKUPS, record, overrides)
    if record["status"] == "completed":
        volume["last_backup_at"] = record["created_at"]
    return record


def _check_settings(body, current_size=None):
    if "size_mb" in body:
        size = body["size_mb"]
        if not is_int(size) or size <= 0:
            fail(400, "invalid_size", "size_mb must be a positive number of megabytes")
        if current_size is not None and size < current_size:
            fail(400, "invalid_size", "a volume can only grow")
    if "backup_schedule" in body and body["backup_schedule"] not in SCHEDULES:
        fail(400, "invalid_schedule", "backup_schedule must be none, daily or weekly")
    if "backup_mode" in body and body["backup_mode"] not in MODES:
        fail(400, "invalid_mode", "backup_mode must be online or stop")


async def create(request):
    project, service, env = instance(request)
    body = await json_body(request)
    state = state_of(request)
    mount = body.get("mount_path")
    if not isinstance(mount, str) or not mount.startswith("/"):
        fail(400, "invalid_mount_path", "mount_path must be an absolute path")
    _check_settings(body)
    if volume_of(state, service["id"], env["id"]) is not None:
        fail(409, "volume_exists", "the service already has a volume")
    settings = {k: body[k] for k in ("size_mb", "backup_schedule", "backup_mode") if k in body}
    return ok(public(add_volume(state, project, service, env, mount, **settings)), status=201)


async def show(request):
    _, service, env = instance(request)
    volume = volume_of(state_of(request), service["id"], env["id"])
    if volume is None:
        fail(404, "not_found", "the service has no volume; add one with `skorra volume add`")
    return ok(public(volume))


async def update(request):
    volume = reachable(request, VOLUMES, request.match_info["id"], "volume")
    body = await json_body(request)
    _check_settings(body, volume["size_mb"])
    for key in ("size_mb", "backup_schedule", "backup_mode"):
        if key in body:
            volume[key] = body[key]
    return ok(public(volume))


async def remove(request):
    volume = reachable(request, VOLUMES, request.match_info["id"], "volume")
    if request.query.get("confirm") != "true":
        fail(400, "confirmation_required", "deleting a volume needs confirm=true")
    state = state_of(request)
    del state.family(VOLUMES)[volume["id"]]
    for backup_id in [b["id"] for b in state.family(BACKUPS).values() if b["_volume"] == volume["id"]]:
        del state.family(BACKUPS)[backup_id]
    return web.Response(status=204)


async def create_backup(request):
    volume = reachable(request, VOLUMES, request.match_info["id"], "volume")
    return ok(public(add_backup(state_of(request), volume)), status=202)


async def list_backups(request):
    volume = reachable(request, VOLUMES, request.match_info["id"], "volume")
    backups = [b for b in state_of(request).family(BACKUPS).values() if b["_volume"] == volume["id"]]
    return listing(public(b) for b in backups)


async def restore(request):
    backup = reachable(request, BACKUPS, request.match_info["id"], "backup")
    if backup["status"] != "completed":
        fail(409, "backup_not_ready", "only a completed backup can be restored")
    volume = state_of(request).family(VOLUMES)[backup["_volume"]]
    volume["restore_status"] = f"restoring {backup['id']}"
    return ok({"id": backup["id"], "restore_status": volume["restore_status"]}, status=202)


def register(app):
    app.router.add_post(INSTANCE + "/volume", create)
    app.router.add_get(INSTANCE + "/volume", show)
    app.router.add_patch("/v1/volumes/{id}", update)
    app.router.add_delete("/v1/volumes/{id}", remove)
    app.router.add_post("/v1/volumes/{id}/backups", create_backup)
    app.router.add_get("/v1/volumes/{id}/backups", list_backups)
    app.router.add_post("/v1/backups/{id}/restore", restore)
