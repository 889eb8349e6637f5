"""Environments of the linked project."""

import json

import pytest

from helpers import aligned


def test_list_marks_only_the_linked_environment(cli, emulator, linked):
    prod = linked["environment"]
    staging = emulator.state.create_environment(linked["project"], "staging")
    r = cli.run("environment", "list")
    assert r.code == 0, r
    assert r.out == aligned([" ", "NAME", "KIND", "ID"],
                            ["*", "production", "production", prod["id"]],
                            ["", "staging", "custom", staging["id"]])
    r = cli.run("env", "list", "--json")
    assert r.json() == [prod, staging]


def test_create_without_source_does_not_fetch_the_project(cli, emulator, linked):
    before = cli.config_path.read_text()
    r = cli.run("env", "create", "staging")
    assert r.code == 0, r
    env = linked["project"]["environments"][1]
    assert r.out == f"Created environment staging ({env['id']})\n"
    assert [(m["method"], m["path"]) for m in emulator.recorder.requests] == [
        ("POST", f"/v1/projects/{linked['project']['id']}/environments")]
    assert emulator.recorder.requests[0]["body"] == b'{"name":"staging"}'
    assert cli.config_path.read_text() == before


def test_create_forked_from_another_environment(cli, emulator, linked):
    r = cli.run("env", "create", "preview", "--from", "PRODUCTION")
    assert r.code == 0, r
    [post] = emulator.recorder.find("POST")
    assert post["body"] == json.dumps(
        {"name": "preview", "source_environment_id": linked["environment"]["id"]},
        separators=(",", ":")).encode()


def test_create_from_an_unknown_environment_creates_nothing(cli, emulator, linked):
    r = cli.run("env", "create", "preview", "--from", "qa")
    assert r.code == 1
    assert r.err == 'error: environment "qa" not found in shop\n'
    assert emulator.recorder.find("POST") == []


def test_create_refused_by_the_platform(cli, emulator, linked):
    r = cli.run("env", "create", "Production")
    assert r.code == 1
    assert r.err == "error: an environment named Production already exists\n"


def test_use_switches_the_environment_and_keeps_the_service(cli, emulator, linked):
    staging = emulator.state.create_environment(linked["project"], "staging")
    r = cli.run("env", "use", "STAGING")
    assert r.code == 0, r
    assert r.out == "Using environment staging\n"
    entry = cli.config()["links"][str(cli.cwd)]
    assert entry["environment_id"] == staging["id"] and entry["environment"] == "staging"
    assert entry["service_id"] == linked["service"]["id"] and entry["service"] == "web"


def test_use_from_a_subdirectory_changes_the_ancestor_link(cli, emulator, linked):
    staging = emulator.state.create_environment(linked["project"], "staging")
    sub = cli.cwd / "deep" / "er"
    sub.mkdir(parents=True)
    r = cli.run("environment", "use", staging["id"], cwd=sub)
    assert r.code == 0, r
    links = cli.config()["links"]
    assert list(links) == [str(cli.cwd)]
    assert links[str(cli.cwd)]["environment"] == "staging"
    assert links[str(cli.cwd)]["service"] == "web"


def test_use_unknown_environment_leaves_the_link(cli, emulator, linked):
    before = cli.config_path.read_text()
    r = cli.run("env", "use", "qa")
    assert r.code == 1
    assert r.err == 'error: environment "qa" not found in shop\n'
    assert cli.config_path.read_text() == before


def test_delete_the_linked_environment(cli, emulator, linked):
    staging = emulator.state.create_environment(linked["project"], "staging")
    cli.run("env", "use", "staging")
    r = cli.run("env", "delete", "Staging")
    assert r.code == 0, r
    assert r.out == "Deleted environment staging\n"
    assert [m["path"] for m in emulator.recorder.find("DELETE")] == [f"/v1/environments/{staging['id']}"]
    r = cli.run("env", "list")
    assert "*" not in r.out
    r = cli.run("status")
    assert "Environment: staging\n" in r.out


def test_delete_refused_by_the_platform(cli, emulator, linked):
    r = cli.run("env", "delete", "production")
    assert r.code == 1
    assert r.err == "error: the base environment cannot be deleted\n"


def test_commands_need_a_link(cli, emulator, user):
    for args in (["env", "list"], ["env", "create", "x"], ["env", "use", "x"], ["env", "delete", "x"]):
        r = cli.run(*args)
        assert r.code == 1
        assert r.err == "error: no project linked to this directory; run `skorra link`\n"
    assert emulator.recorder.requests == []


@pytest.mark.parametrize("args", [["environment"], ["env", "unknown-word"]])
def test_group_prints_help(cli, args):
    r = cli.run(*args)
    assert r.code == 0
    assert r.out.startswith("Manage environments of the linked project\n")
