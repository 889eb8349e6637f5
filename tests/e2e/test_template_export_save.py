"""template export (the platform's description, printed as JSON) and template save (a file's
"services" passed on exactly as written, only compacted)."""

import json

import pytest

from helpers import drop_service
from routes import volumes as volume_routes


def export_path(project):
    return f"/v1/projects/{project['id']}/template-export"


def test_export_without_environment_sends_no_query(cli, emulator, linked):
    project = linked["project"]
    volume_routes.add_volume(emulator.state, project, linked["service"], linked["environment"])
    r = cli.run("template", "export")  # JSON whatever the "json" flag says
    assert r.code == 0, r
    req = emulator.recorder.find("GET", export_path(project))[-1]
    assert (req["query"], req["raw_path"]) == ("", export_path(project))
    data = r.json()
    assert data["environment"] == "production"
    assert data["services"][0]["volume"] == {"mount_path": "/data", "size_mb": 5120}
    assert r.out == json.dumps(data, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def test_export_prints_sorted_keys_and_doubles(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path=export_path(linked["project"]), status=200,
                                body='{"b":1,"a":{"z":true,"c":[1.50,2e0,100000000000000000000000]},"m":null}')
    r = cli.run("template", "export", "--json")
    assert r.out == ('{\n  "a": {\n    "c": [\n      1.5,\n      2,\n      1e+23\n    ],\n'
                     '    "z": true\n  },\n  "b": 1,\n  "m": null\n}\n')


def test_export_of_another_environment(cli, emulator, linked):
    project = linked["project"]
    staging = emulator.state.create_environment(project, "staging")
    r = cli.run("template", "export", "-e", "STAGING")
    assert r.code == 0, r
    assert emulator.recorder.find("GET", export_path(project))[-1]["query"] == f"environment_id={staging['id']}"
    assert r.json()["environment"] == "staging"


def test_export_of_an_unknown_environment(cli, emulator, linked):
    r = cli.run("template", "export", "--environment", 'no"pe')
    assert (r.code, r.out) == (1, "")
    assert r.err == 'error: environment "no\\"pe" not found in shop\n'
    assert emulator.recorder.find("GET", export_path(linked["project"])) == []


@pytest.mark.parametrize("body, code, out", [("", 0, "null\n"), ("null", 0, "null\n"), ("{}", 0, "{}\n"),
                                             ("[1]", 1, ""), ('"x"', 1, "")])
def test_export_answer_forms(cli, emulator, linked, body, code, out):
    emulator.recorder.add_fault(method="GET", path=export_path(linked["project"]), status=200, body=body)
    r = cli.run("template", "export")
    assert (r.code, r.out) == (code, out)
    if code:
        assert r.err.startswith("error: json: cannot unmarshal ")


def test_export_needs_only_a_project_link(cli, emulator, linked):
    drop_service(cli)
    assert cli.run("template", "export").code == 0


# ---- save ----

SPEC = """{
  "name": "ignored",
  "services" : [
    { "zeta": 1.50, "alpha": -0, "big": 1E+400, "exp": 2e-3,
      "name": "web\\u00e9 \\/ \\"q\\" < & >",
      "nested": { "b" : [ ], "a" : { } },
      "tabs":\t"a\\tb"
    },
    "plain   spaced   string"
  ],
  "other": {"services": "not this one"}
}
"""
# The characters special to HTML are escaped as in every other request body.
SPEC_SERVICES = ('[{"zeta":1.50,"alpha":-0,"big":1E+400,"exp":2e-3,'
                 '"name":"web\\u00e9 \\/ \\"q\\" \\u003c \\u0026 \\u003e","nested":{"b":[],"a":{}},"tabs":"a\\tb"},'
                 '"plain   spaced   string"]')


def save(cli, *args, content=SPEC, name="spec.json", **kw):
    path = cli.cwd / name
    path.write_text(content)
    return cli.run("template", "save", "-f", name, *args, **kw)


def saved_body(emulator, user):
    return emulator.recorder.find("POST", f"/v1/workspaces/{user['_workspace']}/templates")[-1]["body"]


def test_save_passes_services_on_exactly_compacted(cli, emulator, user):
    r = save(cli, "--code", "my-stack", "--name", "My stack")
    assert (r.code, r.out, r.err) == (0, "Saved template my-stack. Deploy it with: skorra add my-stack\n", "")
    assert saved_body(emulator, user) == (
        b'{"category":"app","code":"my-stack","description":"","name":"My stack","public":false,"services":'
        + SPEC_SERVICES.encode() + b"}")


def test_save_all_flags(cli, emulator, user):
    r = save(cli, "--code", "db", "--name", "DB <x>", "--description", "d", "--category", "database",
             "--public", content='{"services":{"db":{"port":5432}}}')
    assert r.code == 0, r
    body = json.loads(saved_body(emulator, user))
    assert body == {"category": "database", "code": "db", "description": "d", "name": "DB <x>",
                    "public": True, "services": {"db": {"port": 5432}}}
    assert emulator.state.family("templates")["db"]["public"] is True
    # The saved template is in the catalogue now.
    assert cli.run("templates").out.splitlines()[-1].split() == ["db", "DB", "<x>", "database", "d"]


def test_save_of_the_export_sends_only_its_services(cli, emulator, linked, user):
    exported = cli.run("template", "export").out
    r = save(cli, "--code", "copy", "--name", "Copy", content=exported)
    assert r.code == 0, r
    services = json.loads(exported)["services"]
    compact = json.dumps(services, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    body = saved_body(emulator, user).decode()
    assert body.endswith(',"services":' + compact + "}")
    assert '"environment"' not in body


@pytest.mark.parametrize("content", ['{"name":"no services"}', '{"services":null}', "null", '{"services" :\n null }'])
def test_save_without_services_sends_null(cli, emulator, user, content):
    r = save(cli, "--code", "empty", "--name", "Empty", content=content)
    assert r.code == 0, r
    assert saved_body(emulator, user).endswith(b',"services":null}')


def test_save_last_duplicate_member_wins(cli, emulator, user):
    r = save(cli, "--code", "dup", "--name", "Dup", content='{"services":[1],"servic\\u0065s":[ 2 ]}')
    assert r.code == 0, r
    assert saved_body(emulator, user).endswith(b',"services":[2]}')


@pytest.mark.parametrize("content, reason", [("[1, 2]", "json: cannot unmarshal array"),
                                             ("not json", "invalid JSON: "),
                                             ('{"services": [1,}', "invalid JSON: "),
                                             ("", "invalid JSON: ")])
def test_save_of_a_file_that_is_not_an_object(cli, emulator, user, content, reason):
    r = save(cli, "--code", "x", "--name", "X", content=content, name="bad.json")
    assert (r.code, r.out) == (1, "")
    assert r.err.startswith("error: bad.json: " + reason), r.err
    assert emulator.recorder.find("POST") == []


def test_save_of_a_missing_file(cli, emulator, user):
    r = cli.run("template", "save", "--file", "nope.json", "--code", "x", "--name", "X")
    assert (r.code, r.err) == (1, "error: open nope.json: no such file or directory\n")
    r = cli.run("template", "save", "--file", ".", "--code", "x", "--name", "X")
    assert (r.code, r.err) == (1, "error: read .: is a directory\n")
    assert emulator.recorder.find("POST") == []


@pytest.mark.parametrize("args, missing", [
    ([], '"code", "file", "name"'),
    (["--name", "n"], '"code", "file"'),
    (["--file", "f", "--code", ""], '"name"'),
])
def test_save_required_flags(cli, emulator, user, args, missing):
    r = cli.run("template", "save", *args)
    assert (r.code, r.out, r.err) == (1, "", f"error: required flag(s) {missing} not set\n")
    assert emulator.recorder.requests == []


def test_save_with_empty_code_names_it_twice(cli, emulator, user):
    emulator.recorder.add_fault(method="POST", path=f"/v1/workspaces/{user['_workspace']}/templates", status=201,
                                body="{}")
    r = save(cli, "--code", "", "--name", "")
    assert (r.code, r.out) == (0, "Saved template . Deploy it with: skorra add \n")
    assert json.loads(saved_body(emulator, user))["code"] == ""


def test_save_refused_by_the_platform(cli, emulator, user):
    assert save(cli, "--code", "taken", "--name", "A").code == 0
    r = save(cli, "--code", "taken", "--name", "B")
    assert (r.code, r.out, r.err) == (1, "", "error: template code taken is already taken\n")


def test_save_into_a_named_workspace(cli, emulator, user):
    other = emulator.state.create_workspace("Team", user["id"], slug="team")
    r = save(cli, "--code", "t", "--name", "T", "-w", "team")
    assert r.code == 0, r
    assert emulator.recorder.find("POST", f"/v1/workspaces/{other['id']}/templates")
    r = save(cli, "--code", "u", "--name", "U", "--workspace", "nope")
    assert (r.code, r.err) == (1, 'error: workspace "nope" not found\n')
