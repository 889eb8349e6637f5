"""volume add/set/show/rm and backup create/list/restore, with their typed confirmations."""

import pytest

from helpers import drop_service, instance_path, ordered
from routes import volumes as volume_routes

DELETE_LABEL = "This permanently deletes the data at /data. Type DELETE to confirm: "
RESTORE_LABEL = "Current data will be replaced. Type RESTORE to confirm: "


def add_volume(emulator, linked, **fields):
    return volume_routes.add_volume(emulator.state, linked["project"], linked["service"],
                                    linked["environment"], **fields)


def test_add_sends_every_member_with_defaults(cli, emulator, linked):
    r = cli.run("volume", "add", "/data", "--json")  # no JSON form
    assert r.code == 0, r
    req = emulator.recorder.find("POST", instance_path(linked) + "/volume")[-1]
    assert req["json"] == {"mount_path": "/data", "size_mb": 5120, "backup_schedule": "none",
                           "backup_mode": "online"}
    [vol] = emulator.state.family("volumes").values()
    assert r.out == f"Volume {vol['id']} mounted at /data (5120 MB). Redeploy to attach it: skorra redeploy\n"


def test_add_with_flags_and_refusal(cli, emulator, linked):
    r = cli.run("volume", "add", "/var/lib/db", "--size", "2048", "--backups", "daily", "--backup-mode", "stop")
    assert r.code == 0, r
    assert emulator.recorder.find("POST")[-1]["json"] == {
        "mount_path": "/var/lib/db", "size_mb": 2048, "backup_schedule": "daily", "backup_mode": "stop"}
    assert "(2048 MB)" in r.out
    r = cli.run("volume", "add", "/other")
    assert (r.code, r.out, r.err) == (1, "", "error: the service already has a volume\n")


def test_set_sends_only_given_flags(cli, emulator, linked):
    vol = add_volume(emulator, linked)
    patch = f"/v1/volumes/{vol['id']}"
    r = cli.run("volume", "set")
    assert (r.code, r.out, r.err) == (0, "", "")
    assert emulator.recorder.find("PATCH", patch)[-1]["body"] == b"{}"
    r = cli.run("volume", "set", "--size", "0")
    assert emulator.recorder.find("PATCH", patch)[-1]["body"] == b'{"size_mb":0}'
    assert (r.code, r.err) == (1, "error: size_mb must be a positive number of megabytes\n")
    r = cli.run("volume", "set", "--size", "10240", "--backups", "weekly", "--backup-mode", "stop")
    assert r.code == 0, r
    assert emulator.recorder.find("PATCH", patch)[-1]["body"] == (
        b'{"backup_mode":"stop","backup_schedule":"weekly","size_mb":10240}')
    assert (vol["size_mb"], vol["backup_schedule"], vol["backup_mode"]) == (10240, "weekly", "stop")
    r = cli.run("volume", "set", "--backups", "")
    assert emulator.recorder.find("PATCH", patch)[-1]["body"] == b'{"backup_schedule":""}'
    assert r.code == 1


def test_show_prints_json_always(cli, emulator, linked):
    add_volume(emulator, linked, id="vol_12345678", last_backup_at="yesterday-ish", extra="dropped")
    r = cli.run("volume", "show")
    assert r.code == 0, r
    assert ordered(r.out) == [
        ("id", "vol_12345678"), ("mount_path", "/data"), ("size_mb", 5120), ("backup_schedule", "none"),
        ("backup_mode", "online"), ("last_backup_at", "yesterday-ish"), ("restore_status", "")]
    assert r.out.startswith('{\n  "id": "vol_12345678",\n')


def test_show_without_volume(cli, linked):
    r = cli.run("volume", "show")
    assert (r.code, r.out) == (1, "")
    assert r.err == "error: the service has no volume; add one with `skorra volume add`\n"


@pytest.mark.parametrize("answer", ["DELETE\n", "  DELETE \t\n", "DELETE"])
def test_rm_deletes_after_the_word(cli, emulator, linked, answer):
    vol = add_volume(emulator, linked)
    r = cli.run("volume", "rm", input=answer)
    assert (r.code, r.out, r.err) == (0, "", DELETE_LABEL)
    req = emulator.recorder.find("DELETE")[-1]
    assert (req["path"], req["query"], req["body"]) == (f"/v1/volumes/{vol['id']}", "confirm=true", b"")
    assert emulator.state.family("volumes") == {}


@pytest.mark.parametrize("answer", ["delete\n", "Delete\n", "DELETE!\n", "\n", "", "no\nDELETE\n"])
def test_rm_aborts_on_anything_else(cli, emulator, linked, answer):
    add_volume(emulator, linked)
    r = cli.run("volume", "rm", input=answer)
    assert (r.code, r.out) == (1, "")
    assert r.err == DELETE_LABEL + "error: aborted\n"
    assert emulator.recorder.find("DELETE") == []
    assert len(emulator.state.family("volumes")) == 1


def test_rm_whose_lookup_fails_never_asks(cli, emulator, linked):
    r = cli.run("volume", "rm", input="DELETE\n")
    assert (r.code, r.out) == (1, "")
    assert r.err == "error: the service has no volume; add one with `skorra volume add`\n"
    assert emulator.recorder.find("DELETE") == []


def test_backup_create_and_list(cli, emulator, linked):
    vol = add_volume(emulator, linked)
    r = cli.run("backup", "create", "--json")  # no JSON form
    assert r.code == 0, r
    [first] = emulator.state.family("backups").values()
    assert r.out == f"Backup {first['id']} started\n"
    req = emulator.recorder.find("POST", f"/v1/volumes/{vol['id']}/backups")[-1]
    assert req["body"] == b"" and "Content-Type" not in req["headers"]

    emulator.state.family("backups").clear()
    volume_routes.add_backup(emulator.state, vol, id="bak_aaaaaaaa", size_bytes=1536,
                             created_at="2026-03-01T10:00:00+02:00")
    volume_routes.add_backup(emulator.state, vol, id="bak_bbbbbbbb", kind="scheduled", status="failed",
                             size_bytes=None, created_at="2026-03-02T10:00:00Z", error="disk full")
    volume_routes.add_backup(emulator.state, vol, id="bak_cccccccc", status="straße_ǆ",
                             size_bytes=1048577, created_at="later")
    r = cli.run("backups", "list")
    assert r.code == 0, r
    assert r.out == (
        "ID            KIND       STATUS     SIZE    CREATED                    ERROR\n"
        "bak_aaaaaaaa  manual     COMPLETED  1.5 KB  2026-03-01T10:00:00+02:00  \n"
        "bak_bbbbbbbb  scheduled  FAILED     -       2026-03-02T10:00:00Z       disk full\n"
        "bak_cccccccc  manual     STRAßE_Ǆ   1.0 MB  later                      \n"
    )
    r = cli.run("backup", "list", "--json")
    assert [b["size_bytes"] for b in r.json()] == [1536, None, 1048577]
    assert r.json()[1]["status"] == "failed"


def test_backup_list_empty(cli, emulator, linked):
    add_volume(emulator, linked)
    assert cli.run("backup", "list").out == "ID  KIND  STATUS  SIZE  CREATED  ERROR\n"
    assert cli.run("backup", "list", "--json").out == "[]\n"


@pytest.mark.parametrize("answer", ["RESTORE\n", " RESTORE\r\n"])
def test_restore_after_the_word(cli, emulator, linked, answer):
    vol = add_volume(emulator, linked)
    bak = volume_routes.add_backup(emulator.state, vol)
    elsewhere = cli.cwd.parent / "elsewhere"
    elsewhere.mkdir()
    r = cli.run("backup", "restore", bak["id"], input=answer, cwd=elsewhere)  # no link needed
    assert (r.code, r.out) == (0, "")
    assert r.err == RESTORE_LABEL + "Restore started; `skorra volume show` reports restore_status\n"
    assert emulator.recorder.find("POST", f"/v1/backups/{bak['id']}/restore")[-1]["body"] == b""
    assert vol["restore_status"] == f"restoring {bak['id']}"


@pytest.mark.parametrize("answer", ["restore\n", "RESTORE NOW\n", ""])
def test_restore_aborts_and_asks_before_any_request(cli, emulator, user, answer):
    emulator.recorder.clear()
    r = cli.run("backup", "restore", "bak_missing", input=answer)
    assert (r.code, r.out) == (1, "")
    assert r.err == RESTORE_LABEL + "error: aborted\n"
    assert emulator.recorder.requests == []


def test_restore_of_a_missing_backup_asks_first(cli, emulator, user):
    r = cli.run("backup", "restore", "bak_missing", input="RESTORE\n")
    assert (r.code, r.err) == (1, RESTORE_LABEL + "error: backup not found\n")


@pytest.mark.parametrize("args", [["volume", "add", "/data"], ["volume", "set"], ["volume", "show"],
                                  ["volume", "rm"], ["backup", "create"], ["backup", "list"]])
def test_commands_need_a_linked_service(cli, emulator, linked, args):
    drop_service(cli)
    emulator.recorder.clear()
    r = cli.run(*args, input="DELETE\n")
    assert (r.code, r.out, r.err) == (1, "", "error: no service linked; run `skorra service link NAME`\n")
    assert emulator.recorder.requests == []


@pytest.mark.parametrize("args, message", [(["volume", "add"], "accepts 1 arg(s), received 0"),
                                           (["backup", "restore"], "accepts 1 arg(s), received 0")])
def test_argument_counts(cli, linked, args, message):
    r = cli.run(*args)
    assert (r.code, r.err) == (1, f"error: {message}\n")
