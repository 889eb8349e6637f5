"""Directory links: link, unlink, status and init, and the main road from sign-up to a linked
service."""

import json
import subprocess

import pytest

from conftest import BINARY, Result


def link_entry(project, env, service=None):
    entry = {"project_id": project["id"], "project_name": project["name"],
             "environment_id": env["id"], "environment": env["name"]}
    if service:
        entry.update(service_id=service["id"], service=service["name"])
    return entry


def run_in_vanished_directory(cli, *args):
    """Runs the binary in a working directory that is removed before it starts."""
    gone = cli.cwd / "gone"
    gone.mkdir()
    proc = subprocess.run(["sh", "-c", 'cd "$1" && rmdir "$1" && shift && exec "$@"', "sh",
                           str(gone), BINARY, *args],
                          input=b"", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=cli.env, timeout=60)
    return Result(proc)


# ---- link ----

def test_link_by_identifier_uses_the_base_environment(cli, emulator, user, project):
    r = cli.run("link", "--project", project["id"], "--workspace", "does-not-matter")
    assert r.code == 0, r
    env = project["environments"][0]
    assert r.out == f"Linked {cli.cwd} → shop / production\n"
    assert cli.config()["links"] == {str(cli.cwd): link_entry(project, env)}
    assert [m["path"] for m in emulator.recorder.requests] == [f"/v1/projects/{project['id']}"]


def test_link_with_environment_and_service(cli, emulator, user, project):
    state = emulator.state
    staging = state.create_environment(project, "staging")
    api = state.create_service(project, "API Server", slug="api")
    r = cli.run("link", "-p", project["id"], "-e", "STAGING", "-s", "api")
    assert r.code == 0, r
    assert r.out == f"Linked {cli.cwd} → shop / staging / API Server\n"
    assert cli.config()["links"][str(cli.cwd)] == link_entry(project, staging, api)


def test_link_by_name_takes_the_last_match(cli, emulator, user, project):
    state = emulator.state
    first = state.create_project(user["_workspace"], "App")
    second = state.create_project(user["_workspace"], "app")
    r = cli.run("link", "--project", "APP")
    assert r.code == 0, r
    assert r.out == f"Linked {cli.cwd} → app / production\n"
    assert cli.config()["links"][str(cli.cwd)]["project_id"] == second["id"] != first["id"]
    assert [m["path"] for m in emulator.recorder.requests] == [
        "/v1/projects/APP", "/v1/workspaces", f"/v1/workspaces/{user['_workspace']}/projects",
        f"/v1/projects/{second['id']}"]


def test_link_by_name_in_another_workspace(cli, emulator, user):
    state = emulator.state
    other = state.create_workspace("Clients", user["id"], slug="clients")
    target = state.create_project(other["id"], "portal")
    r = cli.run("link", "-p", "portal", "-w", "Clients")
    assert r.code == 0, r
    assert cli.config()["links"][str(cli.cwd)]["project_id"] == target["id"]
    r = cli.run("link", "-p", "portal")
    assert r.code == 1
    assert r.err == 'error: project "portal" not found\n'


@pytest.mark.parametrize("args, message", [
    ([], "--project is required (id or name)"),
    (["-p", "nothing"], 'project "nothing" not found'),
    (["-p", "shop", "-e", "qa"], 'environment "qa" not found in shop'),
    (["-p", "shop", "-s", "db"], 'service "db" not found in shop'),
    (["-p", "shop", "-w", "nowhere"], 'workspace "nowhere" not found'),
])
def test_link_failures_write_nothing(cli, emulator, user, project, args, message):
    before = cli.config_path.read_text()
    r = cli.run("link", *args)
    assert r.code == 1
    assert r.err == f"error: {message}\n"
    assert r.out == ""
    assert cli.config_path.read_text() == before


def test_link_when_the_lookup_cannot_reach_the_platform(cli, emulator, user, project):
    # The first lookup's failure is not the report: the name search runs and its failure is.
    emulator.recorder.add_fault(method="GET", path="/v1/projects/*", status=500, body="oops")
    emulator.recorder.add_fault(method="GET", path="/v1/workspaces", status=503,
                                envelope={"message": "maintenance"})
    r = cli.run("link", "-p", project["id"])
    assert r.code == 1
    assert r.err == "error: maintenance\n"


def test_link_in_a_subdirectory_keeps_the_parent_link(cli, emulator, user, linked):
    parent_entry = cli.config()["links"][str(cli.cwd)]
    sub = cli.cwd / "sub"
    sub.mkdir()
    r = cli.run("link", "-p", linked["project"]["id"], cwd=sub)
    assert r.code == 0, r
    links = cli.config()["links"]
    assert links[str(cli.cwd)] == parent_entry
    assert links[str(sub)] == link_entry(linked["project"], linked["environment"])


def test_link_again_without_service_drops_the_service(cli, emulator, user, linked):
    r = cli.run("link", "-p", linked["project"]["id"])
    assert r.code == 0, r
    assert "service_id" not in cli.config()["links"][str(cli.cwd)]
    assert '"service' not in cli.config_path.read_text()


def test_link_in_a_vanished_directory_reports_it(cli, emulator, user, project):
    before = cli.config_path.read_text()
    r = run_in_vanished_directory(cli, "link", "-p", project["id"])
    assert r.code == 1
    assert r.err.startswith("error: ")
    assert "no such file or directory" in r.err
    assert cli.config_path.read_text() == before


# ---- status and unlink ----

def test_status_text_and_json(cli, emulator, user, linked):
    r = cli.run("status")
    assert r.code == 0, r
    p = linked["project"]
    assert r.out == (f"Directory:   {cli.cwd}\nProject:     shop ({p['id']})\n"
                     f"Environment: production\nService:     web\n")
    r = cli.run("status", "--json")
    assert r.out == json.dumps(link_entry(p, linked["environment"], linked["service"]), indent=2) + "\n"


def test_status_without_a_service(cli, emulator, user, project):
    cli.run("link", "-p", project["id"])
    r = cli.run("status")
    assert r.out.count("\n") == 3
    assert "Service" not in r.out
    assert list(cli.run("status", "--json").json()) == [
        "project_id", "project_name", "environment_id", "environment"]


def test_status_and_unlink_from_a_subdirectory_need_no_platform(cli, linked):
    sub = cli.cwd / "a" / "b"
    sub.mkdir(parents=True)
    offline = {"SKORRA_API_URL": "http://127.0.0.1:9"}
    cfg = cli.config()
    cfg["token"] = ""
    cli.write_config(cfg)
    r = cli.run("status", cwd=sub, env=offline)
    assert r.code == 0, r
    assert r.out.startswith(f"Directory:   {cli.cwd}\n")
    r = cli.run("unlink", cwd=sub, env=offline)
    assert r.code == 0, r
    assert r.out == "" and r.err == ""
    assert cli.config()["links"] == {}
    r = cli.run("status", cwd=sub, env=offline)
    assert r.code == 1
    assert r.err == "error: no project linked to this directory; run `skorra link`\n"


def test_unlink_removes_only_the_nearest_link(cli, emulator, user, linked):
    sub = cli.cwd / "sub"
    sub.mkdir()
    cli.run("link", "-p", linked["project"]["id"], cwd=sub)
    r = cli.run("unlink", cwd=sub)
    assert r.code == 0
    assert list(cli.config()["links"]) == [str(cli.cwd)]
    r = cli.run("status", cwd=sub)
    assert r.out.startswith(f"Directory:   {cli.cwd}\n")


def test_unlink_without_a_link(cli):
    r = cli.run("unlink")
    assert r.code == 1
    assert r.err == "error: no project linked to this directory; run `skorra link`\n"
    assert not cli.config_path.exists()


# ---- init ----

def test_init_names_the_project_after_the_directory(cli, emulator, user):
    d = cli.cwd / "my-site"
    d.mkdir()
    r = cli.run("init", cwd=d)
    assert r.code == 0, r
    [p] = emulator.state.projects.values()
    assert p["name"] == "my-site"
    [post] = emulator.recorder.find("POST", f"/v1/workspaces/{user['_workspace']}/projects")
    assert post["body"] == b'{"name":"my-site"}'
    assert r.out == (f"Created project my-site and linked {d}.\n"
                     "Next: `skorra up` to deploy this directory, or `skorra add postgres`.\n")
    assert cli.config()["links"] == {str(d): link_entry(p, p["environments"][0])}


def test_init_with_name_and_workspace(cli, emulator, user):
    state = emulator.state
    team = state.create_workspace("Team", user["id"], slug="team")
    r = cli.run("init", "-n", "Shop Front", "--workspace", "TEAM")
    assert r.code == 0, r
    [p] = state.projects.values()
    assert p["workspace_id"] == team["id"] and p["name"] == "Shop Front"
    assert r.out.startswith(f"Created project Shop Front and linked {cli.cwd}.\n")


def test_init_prints_the_name_the_platform_returned(cli, emulator, user):
    project = {"id": "prj_fixed", "name": "Renamed", "base_environment_id": "env_1",
               "environments": [{"id": "env_1", "name": "production", "kind": "production"}]}
    emulator.recorder.add_fault(method="GET", path="/v1/projects/*", status=200,
                                body=json.dumps(project))
    r = cli.run("init", "--name", "original")
    assert r.code == 0, r
    assert r.out.startswith(f"Created project Renamed and linked {cli.cwd}.\n")
    assert cli.config()["links"][str(cli.cwd)]["project_name"] == "Renamed"


def test_init_keeps_the_project_when_a_later_step_fails(cli, emulator, user):
    before = cli.config_path.read_text()
    emulator.recorder.add_fault(method="GET", path="/v1/projects/*", status=500, body="")
    r = cli.run("init", "-n", "half")
    assert r.code == 1
    assert r.err == "error: HTTP 500\n"
    assert [p["name"] for p in emulator.state.projects.values()] == ["half"]
    assert cli.config_path.read_text() == before


def test_init_in_a_vanished_directory_creates_nothing(cli, emulator, user):
    before = cli.config_path.read_text()
    r = run_in_vanished_directory(cli, "init")
    assert r.code == 1
    assert "no such file or directory" in r.err
    assert emulator.state.projects == {}
    assert cli.config_path.read_text() == before


# ---- the main road ----

def test_main_road(cli, emulator):
    r = cli.run("login", "--signup", "--bootstrap-token", "bootstrap-secret",
                input="ann@example.com\nlong-password-1\nlong-password-1\nAnn\n")
    assert r.code == 0, r
    app = cli.cwd / "shop"
    app.mkdir()
    r = cli.run("init", cwd=app)
    assert r.code == 0, r
    r = cli.run("service", "create", "web", "--image", "nginx:1", cwd=app)
    assert r.code == 0, r
    assert r.out.startswith("Created service web (svc_")
    r = cli.run("env", "create", "staging", "--from", "production", cwd=app)
    assert r.code == 0, r
    src = app / "src"
    src.mkdir()
    r = cli.run("svc", "link", "web", cwd=src)
    assert r.code == 0, r
    assert r.out == "Linked service web\n"
    r = cli.run("environment", "use", "Staging", cwd=src)
    assert r.out == "Using environment staging\n"
    r = cli.run("status", cwd=src)
    [p] = emulator.state.projects.values()
    assert r.out == (f"Directory:   {app}\nProject:     shop ({p['id']})\n"
                     "Environment: staging\nService:     web\n")
    r = cli.run("service", "config", cwd=src)
    assert r.code == 0, r
    assert r.json()["source"] == {"branch": "", "image": "nginx:1", "repo": ""}
    assert r.json()["environment_id"] == p["environments"][1]["id"]
