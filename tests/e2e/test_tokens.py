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


# ---- using a project token, as an automated job does ----

REFUSED = "error: a project token can only deploy, read logs and manage variables of its environment\n"


@pytest.fixture
def job(cli, linked):
    """A job's setting: the directory's link without a session of its own, and a project token
    for the linked environment in SKORRA_TOKEN."""
    token = cli.run("tokens", "create", "ci").out.strip()
    cfg = cli.config()
    cfg["token"] = ""
    cli.write_config(cfg)
    return {"SKORRA_TOKEN": token}


def test_a_project_token_deploys_and_manages_variables(cli, emulator, linked, job):
    (cli.cwd / "app.py").write_text("print('hello')\n")
    emulator.recorder.clear()
    r = cli.run("up", env=job)
    assert (r.code, r.err.splitlines()[-1]) == (0, "\u2714 Deployment is live"), r
    assert "Health check passed\n" in r.out

    r = cli.run("variables", "set", "GREETING=hello", env=job)
    assert (r.code, r.out) == (0, "Set 1 variable(s) in production\n"), r
    r = cli.run("variables", "list", "--kv", env=job)
    assert (r.code, r.out) == (0, "GREETING=hello\n"), r
    r = cli.run("variables", "list", "-s", "web", "--kv", env=job)
    assert (r.code, r.out) == (0, "GREETING=hello\n"), r
    r = cli.run("run", "--", "sh", "-c", "echo $GREETING", env=job)
    assert (r.code, r.out) == (0, "hello\n"), r
    r = cli.run("logs", "--build", env=job)
    assert (r.code, r.out.splitlines()[-1]) == (0, "Build finished"), r
    r = cli.run("deploy", "--detach", env=job)
    assert r.code == 0, r

    assert {q["headers"].get("Authorization") for q in emulator.recorder.requests} == {
        "Bearer " + job["SKORRA_TOKEN"]}


@pytest.mark.parametrize("args", [
    ["whoami"],
    ["tokens", "list"],
    ["service", "create", "worker"],
    ["restart"],
], ids=" ".join)
def test_a_project_token_is_refused_elsewhere(cli, emulator, linked, job, args):
    r = cli.run(*args, env=job)
    assert (r.code, r.out, r.err) == (1, "", REFUSED), args


def test_a_project_token_reaches_only_its_own_environment(cli, emulator, linked):
    emulator.state.create_environment(linked["project"], "staging")
    token = cli.run("tokens", "create", "staging-ci", "-e", "staging").out.strip()
    r = cli.run("variables", "list", env={"SKORRA_TOKEN": token})
    assert (r.code, r.err) == (1, "error: this project token belongs to another environment\n")


def test_a_revoked_project_token_is_refused(cli, emulator, user, linked, job):
    assert cli.run("variables", "list", env=job).code == 0
    [record] = emulator.state.tokens_of_project(linked["project"]["id"])
    assert cli.run("tokens", "revoke", record["id"], env={"SKORRA_TOKEN": user["token"]}).code == 0
    r = cli.run("variables", "list", env=job)
    assert (r.code, r.err) == (1, "error: invalid or expired token\n")
