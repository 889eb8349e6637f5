"""notifications: showing and changing a workspace's e-mail switches."""

import pytest

from routes import observe

REFUSED = "error: use KEY=on|off with KEY one of deploy_failed, crashed, backup_failed\n"


def settings(emulator, user, workspace_id=None):
    return observe.notification_settings(emulator.state, user["id"], workspace_id or user["_workspace"])


def path(user, workspace_id=None):
    return f"/v1/workspaces/{workspace_id or user['_workspace']}/notifications"


def test_show_sends_only_the_get(cli, emulator, user):
    settings(emulator, user)["backup_failed"] = False
    r = cli.run("notifications")
    assert r.code == 0, r
    assert r.out == "deploy_failed  on\ncrashed        on\nbackup_failed  off\n"
    assert [q["method"] for q in emulator.recorder.find(path=path(user))] == ["GET"]


def test_change_sends_the_whole_object_and_shows_the_answer(cli, emulator, user):
    r = cli.run("notifications", "crashed=off", "backup_failed=off", "crashed=on", "deploy_failed=off")
    assert r.code == 0, r
    [put] = emulator.recorder.find("PUT", path(user))
    assert put["body"] == b'{"backup_failed":false,"crashed":true,"deploy_failed":false}'
    assert r.out == "deploy_failed  off\ncrashed        on\nbackup_failed  off\n"
    assert settings(emulator, user) == {"deploy_failed": False, "crashed": True, "backup_failed": False}


def test_platform_switch_beyond_the_three(cli, emulator, user):
    settings(emulator, user)["weekly_digest"] = False
    r = cli.run("notifications", "weekly_digest=on", "--json")
    assert r.code == 0, r
    assert r.out == ('{\n  "backup_failed": true,\n  "crashed": true,\n  "deploy_failed": true,\n'
                     '  "weekly_digest": true\n}\n')
    r = cli.run("notifications")
    assert "weekly" not in r.out


@pytest.mark.parametrize("arg", ["crashed=ON", "crashed=true", "crashed", "crashed=on=x", "unknown=on", "=on"])
def test_refused_argument_sends_nothing(cli, emulator, user, arg):
    r = cli.run("notifications", "deploy_failed=off", arg)
    assert (r.code, r.out, r.err) == (1, "", REFUSED)
    assert emulator.recorder.find("PUT") == []


def test_name_missing_from_the_platform_is_refused_and_shows_off(cli, emulator, user):
    del settings(emulator, user)["backup_failed"]
    r = cli.run("notifications", "backup_failed=on")
    assert (r.code, r.err) == (1, REFUSED)
    r = cli.run("notifications")
    assert r.out.splitlines()[2] == "backup_failed  off"


def test_put_answer_is_merged(cli, emulator, user):
    emulator.recorder.add_fault(method="PUT", path=path(user), status=200, body='{"crashed": false, "new": true}')
    r = cli.run("notifications", "crashed=on", "--json")
    assert r.code == 0, r
    assert r.json() == {"backup_failed": True, "crashed": False, "deploy_failed": True, "new": True}


def test_null_answer_has_no_switches(cli, emulator, user):
    emulator.recorder.add_fault(method="GET", path=path(user), status=200, body="null", times=None)
    r = cli.run("notifications")
    assert r.out == "deploy_failed  off\ncrashed        off\nbackup_failed  off\n"
    assert cli.run("notifications", "--json").out == "null\n"
    r = cli.run("notifications", "crashed=on")
    assert (r.code, r.err) == (1, REFUSED)


def test_non_boolean_answer_fails(cli, emulator, user):
    emulator.recorder.add_fault(method="GET", path=path(user), status=200, body='{"crashed": "yes"}')
    r = cli.run("notifications")
    assert r.code == 1 and r.out == "" and "crashed" in r.err


def test_workspace_flag(cli, emulator, user):
    other = emulator.state.create_workspace("Side Gig", user["id"])
    emulator.state.members[other["id"]][user["id"]] = "admin"
    r = cli.run("notifications", "-w", "side gig", "crashed=off")
    assert r.code == 0, r
    assert settings(emulator, user, other["id"])["crashed"] is False
    assert settings(emulator, user)["crashed"] is True
    r = cli.run("notifications", "--workspace", "nope")
    assert (r.code, r.err) == (1, 'error: workspace "nope" not found\n')
