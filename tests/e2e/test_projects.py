"""Workspaces and the projects of a workspace."""

import json

import pytest

from helpers import aligned


def lines(text):
    return text.splitlines()


def test_workspaces_table_and_alias(cli, emulator, user):
    state = emulator.state
    other = state.create_workspace("Team Ünïcode", "usr_someone_else", slug="team")
    state.members[other["id"]][user["id"]] = "member"
    mine = state.workspaces[user["_workspace"]]
    r = cli.run("ws", "extra", "words")
    assert r.code == 0, r
    assert r.out == aligned(["ID", "NAME", "SLUG", "ROLE"],
                            [mine["id"], mine["name"], mine["slug"], "owner"],
                            [other["id"], "Team Ünïcode", "team", "member"])


def test_workspaces_table_with_a_name_full_of_tabs(cli, emulator, user):
    """Every tab of a platform text ends a cell: a name of 100,000 tabs gives its line as many
    columns, each alone in its column and padded to its width plus two."""
    state = emulator.state
    other = state.create_workspace("a" + "\t" * 100000 + "b", "usr_someone_else", slug="tabs")
    state.members[other["id"]][user["id"]] = "member"
    mine = state.workspaces[user["_workspace"]]
    r = cli.run("workspaces")
    assert r.code == 0, r.err
    header, first, second = r.out.splitlines()
    w0 = max(len(mine["id"]), len(other["id"])) + 2
    w1 = max(len("NAME"), len(mine["name"]), len("a")) + 2
    w2 = max(len("SLUG"), len(mine["slug"])) + 2
    assert header == "ID".ljust(w0) + "NAME".ljust(w1) + "SLUG".ljust(w2) + "ROLE"
    assert first == mine["id"].ljust(w0) + mine["name"].ljust(w1) + mine["slug"].ljust(w2) + "owner"
    # The third column still has the header's block; the empty cells after it stand alone.
    assert second == (other["id"].ljust(w0) + "a".ljust(w1) + " " * w2 + "  " * 99998 +
                      "b  tabs  member")


def test_workspaces_json(cli, emulator, user):
    r = cli.run("workspaces", "--json")
    ws = emulator.state.workspaces[user["_workspace"]]
    assert r.json() == [{"id": ws["id"], "name": ws["name"], "slug": ws["slug"], "role": "owner"}]


def test_workspaces_empty_and_absent_lists(cli, emulator, user):
    emulator.state.members[user["_workspace"]].pop(user["id"])
    assert cli.run("workspaces").out == "ID  NAME  SLUG  ROLE\n"
    assert cli.run("workspaces", "--json").out == "[]\n"
    emulator.recorder.add_fault(method="GET", path="/v1/workspaces", status=200, body="{}")
    assert cli.run("workspaces", "--json").out == "null\n"


def test_projects_list_defaults_to_the_first_workspace(cli, emulator, user, project):
    state = emulator.state
    other = state.create_workspace("Other", user["id"], slug="other")
    state.create_project(other["id"], "elsewhere")
    state.create_project(user["_workspace"], "blog", "my blog")
    r = cli.run("projects", "list")
    assert r.code == 0, r
    rows = lines(r.out)
    assert rows[0].split() == ["ID", "NAME", "DESCRIPTION"]
    assert [row.split()[1] for row in rows[1:]] == ["shop", "blog"]
    assert rows[2].endswith("  my blog")
    assert emulator.recorder.find("GET", f"/v1/workspaces/{user['_workspace']}/projects")

    for args in (["projects", "-w", "other", "list"], ["projects", "list", "--workspace", "OTHER"]):
        r = cli.run(*args)
        assert r.code == 0, r
        assert [row.split()[1] for row in lines(r.out)[1:]] == ["elsewhere"]


def test_projects_list_json_empty_and_errors(cli, emulator, user):
    assert cli.run("projects", "list", "--json").out == "[]\n"
    assert cli.run("projects", "list").out == "ID  NAME  DESCRIPTION\n"

    r = cli.run("projects", "list", "-w", 'no"pe')
    assert r.code == 1
    assert r.err == 'error: workspace "no\\"pe" not found\n'

    emulator.state.members[user["_workspace"]].pop(user["id"])
    r = cli.run("projects", "list")
    assert r.err == "error: you have no workspaces\n"


def test_projects_create(cli, emulator, user):
    r = cli.run("projects", "create", " My App ")
    assert r.code == 0, r
    [req] = emulator.recorder.find("POST", f"/v1/workspaces/{user['_workspace']}/projects")
    assert req["body"] == b'{"name":" My App "}'
    [p] = emulator.state.projects.values()
    assert r.out == f"Created project  My App  ({p['id']}). Link it with: skorra link --project {p['id']}\n"


def test_projects_create_json_keeps_null_lists(cli, emulator, user):
    r = cli.run("projects", "create", "shop", "--json")
    assert r.code == 0, r
    p = r.json()
    assert list(p) == ["id", "workspace_id", "name", "description", "base_environment_id",
                       "environments", "services"]
    assert p["services"] == [] and p["environments"][0]["name"] == "production"

    emulator.recorder.add_fault(method="POST", path="/v1/workspaces/*/projects", status=201,
                                body='{"id":"prj_1","name":"x","unknown":true}')
    r = cli.run("projects", "create", "x", "--json")
    assert r.json() == {"id": "prj_1", "workspace_id": "", "name": "x", "description": "",
                        "base_environment_id": "", "environments": None, "services": None}


def test_projects_create_needs_one_name(cli, emulator, user):
    r = cli.run("projects", "create")
    assert r.code == 1
    assert r.err == "error: accepts 1 arg(s), received 0\n"


@pytest.mark.parametrize("answer", ["shop\n", "  shop \t\n", "shop"])
def test_projects_delete_after_the_exact_name(cli, emulator, user, project, answer):
    r = cli.run("projects", "delete", project["id"], input=answer)
    assert r.code == 0, r
    assert r.err == "Type the project name (shop) to confirm: "
    assert r.out == "Deleted shop\n"
    assert project["id"] not in emulator.state.projects


@pytest.mark.parametrize("answer", ["SHOP\n", "sho\n", "", "\n"])
def test_projects_delete_aborts_on_any_other_answer(cli, emulator, user, project, answer):
    r = cli.run("projects", "delete", project["id"], input=answer)
    assert r.code == 1
    assert r.err == ("Type the project name (shop) to confirm: "
                     "error: confirmation did not match; aborted\n")
    assert emulator.recorder.find("DELETE") == []
    assert project["id"] in emulator.state.projects


def test_projects_delete_never_confirms_on_closed_input(cli, emulator, user):
    # A project whose name is empty must not be deleted just because the input ended.
    emulator.recorder.add_fault(method="GET", path="/v1/projects/prj_blank", status=200,
                                body='{"id":"prj_blank","name":""}')
    r = cli.run("projects", "delete", "prj_blank", input="")
    assert r.code == 1
    assert r.err.endswith("error: confirmation did not match; aborted\n")
    assert emulator.recorder.find("DELETE") == []


def test_projects_delete_unknown_asks_nothing(cli, emulator, user):
    r = cli.run("projects", "delete", "prj_nope", input="prj_nope\n")
    assert r.code == 1
    assert r.err == "error: project not found\n"
    assert emulator.recorder.find("DELETE") == []


def test_projects_delete_uses_the_fetched_identifier(cli, emulator, user, project):
    # The argument travels as one escaped path segment; the deletion names the fetched project.
    body = json.dumps(dict(project))
    emulator.recorder.add_fault(method="GET", path="/v1/projects/*", status=200, body=body)
    r = cli.run("projects", "delete", "../odd id", input="shop\n")
    assert r.code == 0, r
    [get] = emulator.recorder.find("GET", "/v1/projects/*")
    assert get["raw_path"] == "/v1/projects/..%2Fodd%20id"
    assert [d["path"] for d in emulator.recorder.find("DELETE")] == [f"/v1/projects/{project['id']}"]


@pytest.mark.parametrize("args", [["projects"], ["projects", "nothing-here"]])
def test_projects_group_prints_help(cli, args):
    r = cli.run(*args)
    assert r.code == 0
    assert r.out.startswith("Manage projects\n")
    assert "create" in r.out and "delete" in r.out and "list" in r.out
