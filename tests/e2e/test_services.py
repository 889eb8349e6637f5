"""Services of the linked project."""

import pytest

from helpers import aligned


def test_list_marks_the_linked_service(cli, emulator, linked):
    web = linked["service"]
    worker = emulator.state.create_service(linked["project"], "Worker Jobs")
    r = cli.run("service", "list")
    assert r.code == 0, r
    assert r.out == aligned([" ", "NAME", "SLUG", "ID"],
                            ["*", "web", "web", web["id"]],
                            ["", "Worker Jobs", "worker-jobs", worker["id"]])
    assert cli.run("svc", "list", "--json").json() == [web, worker]


def test_list_without_a_linked_service(cli, emulator, user, project):
    cli.run("link", "-p", project["id"])
    r = cli.run("svc", "list")
    assert r.code == 0
    assert "*" not in r.out
    project["services"].clear()
    assert cli.run("svc", "list", "--json").out == "[]\n"


@pytest.mark.parametrize("flags, body", [
    ([], b'{"name":"api"}'),
    (["--branch", "main"], b'{"name":"api"}'),
    (["--repo", "acme/api"], b'{"name":"api","source":{"branch":"","image":"","repo":"acme/api"}}'),
    (["--image", "redis:7", "--branch", "x"],
     b'{"name":"api","source":{"branch":"x","image":"redis:7","repo":""}}'),
    (["--repo", "acme/api", "--image", "redis:7"],
     b'{"name":"api","source":{"branch":"","image":"redis:7","repo":"acme/api"}}'),
])
def test_create_bodies(cli, emulator, linked, flags, body):
    before = cli.config_path.read_text()
    r = cli.run("service", "create", "api", *flags)
    assert r.code == 0, r
    svc = linked["project"]["services"][-1]
    assert r.out == f"Created service api ({svc['id']})\n"
    assert [(m["method"], m["path"], m["body"]) for m in emulator.recorder.requests] == [
        ("POST", f"/v1/projects/{linked['project']['id']}/services", body)]
    assert cli.config_path.read_text() == before


def test_create_refused(cli, emulator, linked):
    r = cli.run("svc", "create", "WEB")
    assert r.code == 1
    assert r.err == "error: a service named WEB already exists\n"


@pytest.mark.parametrize("ref", ["worker-jobs", "WORKER JOBS", "id"])
def test_link_by_slug_name_or_identifier(cli, emulator, linked, ref):
    worker = emulator.state.create_service(linked["project"], "Worker Jobs")
    sub = cli.cwd / "sub"
    sub.mkdir()
    r = cli.run("service", "link", worker["id"] if ref == "id" else ref, cwd=sub)
    assert r.code == 0, r
    assert r.out == "Linked service Worker Jobs\n"
    links = cli.config()["links"]
    assert list(links) == [str(cli.cwd)]
    entry = links[str(cli.cwd)]
    assert entry["service_id"] == worker["id"] and entry["service"] == "Worker Jobs"
    assert entry["environment_id"] == linked["environment"]["id"]


def test_link_slug_is_case_sensitive(cli, emulator, linked):
    emulator.state.create_service(linked["project"], "Worker Jobs", slug="wj")
    before = cli.config_path.read_text()
    r = cli.run("service", "link", "WJ")
    assert r.code == 1
    assert r.err == 'error: service "WJ" not found in shop\n'
    assert cli.config_path.read_text() == before


def test_config_prints_json_without_the_flag(cli, emulator, linked):
    r = cli.run("service", "config")
    assert r.code == 0, r
    assert r.json() == {"autoscale": None, "environment_id": linked["environment"]["id"],
                        "num_replicas": 1, "service_id": linked["service"]["id"],
                        "sleep_when_idle": False, "source": None}
    # Free-form: members sorted, numbers as they read back.
    assert r.out.startswith('{\n  "autoscale": null,\n  "environment_id": ')
    assert '"num_replicas": 1,' in r.out
    [get] = emulator.recorder.requests
    assert get["path"] == f"/v1/services/{linked['service']['id']}/instances/{linked['environment']['id']}"


def test_config_with_an_empty_answer_prints_null(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path="/v1/services/*", status=200, body="")
    r = cli.run("svc", "config", "--json")
    assert r.code == 0
    assert r.out == "null\n"


def test_config_numbers_print_as_the_doubles_they_read_back_as(cli, emulator, linked):
    emulator.recorder.add_fault(
        method="GET", path="/v1/services/*", status=200,
        body='{"big":12345678901234567890,"small":-0,"zeros":[0,-0.0,-0E-3],"text":"-0"}')
    r = cli.run("service", "config")
    assert (r.code, r.err) == (0, ""), r
    assert r.out == ('{\n  "big": 12345678901234567000,\n  "small": -0,\n  "text": "-0",\n'
                     '  "zeros": [\n    0,\n    -0,\n    -0\n  ]\n}\n')


@pytest.mark.parametrize("depth, error", [
    (1000000, "error: invalid JSON: nested deeper than 1000 levels\n"),
    (999, ""),
])
def test_config_nested_deeply(cli, emulator, linked, depth, error):
    """Nesting far beyond any real answer does not decode; up to the limit it prints."""
    body = '{"a":' + "[" * depth + "]" * depth + "}"
    emulator.recorder.add_fault(method="GET", path="/v1/services/*", status=200, body=body)
    r = cli.run("service", "config")
    assert (r.code, r.err) == ((1, error) if error else (0, "")), r.err[:200]
    if not error:
        assert "".join(r.out.split()) == body


def test_config_without_a_linked_service_sends_nothing(cli, emulator, user, project):
    cli.run("link", "-p", project["id"])
    emulator.recorder.clear()
    r = cli.run("service", "config")
    assert r.code == 1
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"
    assert emulator.recorder.requests == []


@pytest.mark.parametrize("args", [["service"], ["svc", "nope"]])
def test_group_prints_help(cli, args):
    r = cli.run(*args)
    assert r.code == 0
    assert r.out.startswith("Manage services of the linked project\n")
