"""Project tokens of the linked project."""

import pytest

from helpers import aligned

WARNING = "Store this token now; it will not be shown again:\n"


@pytest.mark.parametrize("json_flag", [[], ["--json"]])
def test_create_for_the_linked_environment(cli, emulator, linked, json_flag):
    r = cli.run("tokens", "create", "ci", *json_flag)
    assert r.code == 0, r
    [record] = emulator.state.tokens_of_project(linked["project"]["id"])
    assert r.err == WARNING
    assert r.out == record["_secret"] + "\n"
    assert [(m["method"], m["path"], m["body"]) for m in emulator.recorder.requests] == [
        ("POST", f"/v1/projects/{linked['project']['id']}/tokens",
         b'{"environment_id":"' + linked["environment"]["id"].encode() + b'","name":"ci"}')]
    assert record["_secret"] not in cli.config_path.read_text()


def test_create_for_a_named_environment(cli, emulator, linked):
    staging = emulator.state.create_environment(linked["project"], "staging")
    r = cli.run("tokens", "create", "deploy-bot", "-e", "STAGING")
    assert r.code == 0, r
    [record] = emulator.state.tokens_of_project(linked["project"]["id"])
    assert record["environment_id"] == staging["id"]
    assert [m["method"] for m in emulator.recorder.requests] == ["GET", "POST"]


def test_create_failures_print_nothing_else(cli, emulator, linked):
    r = cli.run("tokens", "create", "ci", "-e", "qa")
    assert (r.code, r.out, r.err) == (1, "", 'error: environment "qa" not found in shop\n')
    emulator.recorder.add_fault(method="POST", path="/v1/projects/*/tokens", status=403,
                                envelope={"message": "forbidden"})
    r = cli.run("tokens", "create", "ci")
    assert (r.code, r.out, r.err) == (1, "", "error: forbidden\n")


def test_list_shows_prefixes(cli, emulator, linked):
    state = emulator.state
    a = state.create_project_token(linked["project"], "ci", linked["environment"]["id"])
    b = state.create_project_token(linked["project"], "deploy", linked["environment"]["id"])
    r = cli.run("tokens", "list")
    assert r.code == 0, r
    assert r.out == aligned(["ID", "NAME", "TOKEN", "ENVIRONMENT"],
                            [a["id"], "ci", a["display_prefix"] + "…", a["environment_id"]],
                            [b["id"], "deploy", b["display_prefix"] + "…", b["environment_id"]])
    assert a["_secret"] not in r.out
    listed = cli.run("tokens", "list", "--json").json()
    assert listed[0] == {"created_at": a["created_at"], "display_prefix": a["display_prefix"],
                         "environment_id": a["environment_id"], "id": a["id"], "name": "ci"}


def test_list_shows_missing_members_as_nil(cli, emulator, linked):
    emulator.recorder.add_fault(
        method="GET", path="/v1/projects/*/tokens", status=200,
        body='{"data":[{"id":"ptk_1","name":null,"environment_id":true,"uses":3}]}')
    r = cli.run("tokens", "list")
    assert r.out == aligned(["ID", "NAME", "TOKEN", "ENVIRONMENT"],
                            ["ptk_1", "<nil>", "<nil>…", "true"])


def test_list_empty_and_absent(cli, emulator, linked):
    assert cli.run("tokens", "list").out == "ID  NAME  TOKEN  ENVIRONMENT\n"
    assert cli.run("tokens", "list", "--json").out == "[]\n"
    emulator.recorder.add_fault(method="GET", path="/v1/projects/*/tokens", status=200, body="{}")
    assert cli.run("tokens", "list", "--json").out == "null\n"


def test_revoke(cli, emulator, linked):
    record = emulator.state.create_project_token(linked["project"], "ci", linked["environment"]["id"])
    r = cli.run("tokens", "revoke", record["id"])
    assert (r.code, r.out, r.err) == (0, "", "")
    assert emulator.state.tokens_of_project(linked["project"]["id"]) == []
    r = cli.run("tokens", "revoke", record["id"])
    assert (r.code, r.err) == (1, "error: token not found\n")


def test_commands_need_a_link(cli, emulator, user):
    r = cli.run("tokens", "list")
    assert r.err == "error: no project linked to this directory; run `skorra link`\n"


@pytest.mark.parametrize("args, message", [
    (["tokens", "create"], "accepts 1 arg(s), received 0"),
    (["tokens", "revoke", "a", "b"], "accepts 1 arg(s), received 2"),
])
def test_argument_rules(cli, linked, args, message):
    r = cli.run(*args)
    assert (r.code, r.err) == (1, f"error: {message}\n")


def test_group_prints_help(cli):
    r = cli.run("tokens")
    assert r.code == 0
    assert r.out.startswith("Manage project tokens (for CI) of the linked project\n")
