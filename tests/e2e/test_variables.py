"""The "variables" group: list, set, delete, seal, import and resolved, each in its scope."""

import json

import pytest

FAMILY = "variables"


def scope_vars(emulator, env_id, service_id=""):
    return emulator.state.family(FAMILY).setdefault((env_id, service_id), {})


def seed(emulator, env_id, service_id, name, value, sealed=False):
    scope_vars(emulator, env_id, service_id)[name] = {"value": value, "sealed": sealed}


def ids(linked):
    return linked["environment"]["id"], linked["service"]["id"]


# ---- the group ----

@pytest.mark.parametrize("name", ["variables", "vars", "var"])
def test_group_and_aliases_print_help(cli, name):
    r = cli.run(name)
    assert r.code == 0
    assert r.out.startswith("Manage variables\n")
    for sub in ("list", "set", "delete", "seal", "import", "resolved"):
        assert f"  {sub} " in r.out


@pytest.mark.parametrize(
    "args, message",
    [
        (["variables", "set"], "requires at least 1 arg(s), only received 0"),
        (["variables", "delete"], "accepts 1 arg(s), received 0"),
        (["variables", "seal", "A", "B"], "accepts 1 arg(s), received 2"),
        (["variables", "import"], "accepts 1 arg(s), received 0"),
    ],
)
def test_argument_counts(cli, args, message):
    r = cli.run(*args)
    assert (r.code, r.err) == (1, f"error: {message}\n")


def test_scope_failures(cli, emulator, linked):
    cfg = cli.config()
    link = cfg["links"][str(cli.cwd)]
    del link["service_id"], link["service"]
    cli.write_config(cfg)
    r = cli.run("variables", "list")
    assert (r.code, r.err) == (1, "error: no service linked; pass --service NAME or --shared\n")
    r = cli.run("variables", "list", "--service", "nope")
    assert (r.code, r.err) == (1, 'error: service "nope" not found in shop\n')
    assert cli.run("variables", "list", "--shared").code == 0


def test_no_link_is_reported_before_anything_else(cli, emulator, user):
    r = cli.run("variables", "import", "missing.env")
    assert r.code == 1
    assert "missing.env" not in r.err and r.err.startswith("error: ")
    assert emulator.recorder.requests == []


# ---- list ----

def test_list_empty_prints_header_only(cli, emulator, linked):
    r = cli.run("variables", "list")
    assert (r.code, r.out, r.err) == (0, "NAME  VALUE\n", "")
    req = emulator.recorder.find("GET", "/v1/environments/*/variables")[-1]
    assert req["query"] == "service_id=" + linked["service"]["id"]


def test_list_forms_and_sealed_values(cli, emulator, linked):
    env_id, svc_id = ids(linked)
    seed(emulator, env_id, svc_id, "API_KEY", "k", sealed=True)
    seed(emulator, env_id, svc_id, "GREETING", "hello world")
    seed(emulator, env_id, "", "SHARED_ONLY", "s")

    r = cli.run("variables", "list")
    assert r.out == "NAME      VALUE\nAPI_KEY   <sealed>\nGREETING  hello world\n"

    r = cli.run("variables", "list", "--kv")
    assert r.out == "API_KEY=<sealed>\nGREETING=hello world\n"

    for args in (["--json"], ["--json", "--kv"]):
        r = cli.run("variables", "list", *args)
        assert r.json() == [
            {"name": "API_KEY", "value": None, "sealed": True},
            {"name": "GREETING", "value": "hello world", "sealed": False},
        ]
        assert r.out.startswith('[\n  {\n    "name": "API_KEY",\n    "value": null,\n    "sealed": true\n')

    r = cli.run("vars", "list", "--shared", "--kv")
    assert r.out == "SHARED_ONLY=s\n"
    assert emulator.recorder.requests[-1]["query"] == ""


def test_list_by_service_flag_fetches_project(cli, emulator, linked):
    worker = emulator.state.create_service(linked["project"], "worker")
    seed(emulator, linked["environment"]["id"], worker["id"], "QUEUE", "jobs")
    emulator.recorder.clear()
    r = cli.run("variables", "list", "-s", "WORKER", "--kv")
    assert (r.code, r.out) == (0, "QUEUE=jobs\n")
    assert [q["method"] + " " + q["path"] for q in emulator.recorder.requests] == [
        "GET /v1/projects/" + linked["project"]["id"],
        "GET /v1/environments/" + linked["environment"]["id"] + "/variables",
    ]
    assert emulator.recorder.requests[-1]["query"] == "service_id=" + worker["id"]


def test_list_failure_is_the_platforms(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path="/v1/environments/*/variables", status=403,
                                envelope={"code": "forbidden", "message": "no access to variables"})
    r = cli.run("variables", "list")
    assert (r.code, r.out, r.err) == (1, "", "error: no access to variables\n")


# ---- set ----

def test_set_sends_body_in_order_and_reports_count(cli, emulator, linked):
    env_id, svc_id = ids(linked)
    r = cli.run("variables", "set", "A=1", "B=two=2", "C=", "A=again")
    assert (r.code, r.out, r.err) == (0, "Set 3 variable(s) in production\n", "")
    req = emulator.recorder.find("PUT", f"/v1/environments/{env_id}/variables")[-1]
    assert req["query"] == ""
    assert req["headers"]["Content-Type"] == "application/json"
    assert req["body"] == (
        b'{"seal":false,"service_id":"' + svc_id.encode() +
        b'","variables":{"A":"again","B":"two=2","C":""}}'
    )
    assert scope_vars(emulator, env_id, svc_id)["B"] == {"value": "two=2", "sealed": False}


@pytest.mark.parametrize("flags", [["--shared"], ["--shared", "--service", "web"]])
def test_set_shared_sends_no_service(cli, emulator, linked, flags):
    r = cli.run("variables", "set", *flags, "--seal", "TOKEN=t0p")
    assert r.code == 0, r
    assert emulator.recorder.find("PUT")[-1]["body"] == b'{"seal":true,"variables":{"TOKEN":"t0p"}}'
    assert emulator.recorder.find("GET") == []
    assert scope_vars(emulator, linked["environment"]["id"])["TOKEN"] == {"value": "t0p", "sealed": True}
    assert cli.run("variables", "list", "--shared", "--kv").out == "TOKEN=<sealed>\n"


@pytest.mark.parametrize(
    "args, bad",
    [(["A=1", "oops"], '"oops"'), (['say"hi'], r'"say\"hi"'), (["tab\there"], r'"tab\there"')],
)
def test_set_rejects_malformed_pair_before_sending(cli, emulator, linked, args, bad):
    r = cli.run("variables", "set", *args)
    assert (r.code, r.out, r.err) == (1, "", f"error: {bad}: expected KEY=VALUE\n")
    assert emulator.recorder.find("PUT") == []


def test_set_empty_name_is_sent_and_the_platform_answers(cli, emulator, linked):
    r = cli.run("variables", "set", "=value")
    assert json.loads(emulator.recorder.find("PUT")[-1]["body"])["variables"] == {"": "value"}
    assert r.code == 1
    assert r.err.startswith("error: validation failed\n  variables: invalid name ''")


def test_set_prints_warnings_on_stderr(cli, emulator, linked):
    r = cli.run("variables", "set", "URL=${{ db.HOST }}:${{ shared.PORT }}", "PLAIN=x")
    assert r.code == 0
    assert r.out == "Set 2 variable(s) in production\n"
    assert r.err == (
        "warning: URL: unknown service db (${{ db.HOST }})\n"
        "warning: URL: PORT is not set in the shared variables (${{ shared.PORT }})\n"
    )


# ---- delete and seal ----

def test_delete_and_seal(cli, emulator, linked):
    env_id, svc_id = ids(linked)
    seed(emulator, env_id, svc_id, "OLD", "1")
    seed(emulator, env_id, svc_id, "SECRET", "s3")
    seed(emulator, env_id, "", "SECRET", "shared-one")

    r = cli.run("variables", "seal", "SECRET")
    assert (r.code, r.out, r.err) == (0, "", "")
    req = emulator.recorder.find("POST")[-1]
    assert (req["path"], req["query"]) == (f"/v1/environments/{env_id}/variables/SECRET/seal",
                                           "service_id=" + svc_id)
    assert scope_vars(emulator, env_id, svc_id)["SECRET"]["sealed"] is True
    assert scope_vars(emulator, env_id)["SECRET"]["sealed"] is False

    r = cli.run("variables", "delete", "OLD", "--json")
    assert (r.code, r.out, r.err) == (0, "", "")
    assert "OLD" not in scope_vars(emulator, env_id, svc_id)

    r = cli.run("variables", "delete", "--shared", "SECRET")
    assert r.code == 0
    assert emulator.recorder.find("DELETE")[-1]["query"] == ""
    assert "SECRET" not in scope_vars(emulator, env_id)

    for args in (["delete", "OLD"], ["seal", "NOPE"]):
        r = cli.run("variables", *args)
        assert r.code == 1
        assert r.err == f"error: variable {args[1]} not found\n"


@pytest.mark.parametrize("key, raw", [("a/b?c", "a%2Fb%3Fc"), ("..", "%2E%2E"), ("x y", "x%20y")])
def test_key_is_one_escaped_path_segment(cli, emulator, linked, key, raw):
    env_id = linked["environment"]["id"]
    r = cli.run("variables", "delete", key)
    req = emulator.recorder.find("DELETE")[-1]
    assert req["raw_path"].startswith(f"/v1/environments/{env_id}/variables/{raw}?service_id=")
    # The key reached the variable route as one name: nothing else was deleted.
    assert r.err == f"error: variable {key} not found\n"
    assert linked["environment"] in linked["project"]["environments"]


# ---- import ----

ENV_FILE = """# settings
export DATABASE_URL="postgres://db/app"
GREETING='hello world'
LINK=${{ shared.BASE }}/x
"""


def test_import_sends_file_unchanged(cli, emulator, linked):
    env_id, svc_id = ids(linked)
    seed(emulator, env_id, svc_id, "STALE", "1")
    (cli.cwd / ".env").write_text(ENV_FILE)
    r = cli.run("variables", "import", ".env")
    assert r.code == 0, r
    assert r.out == "Imported 3 variable(s), deleted 0\n"
    assert r.err == "warning: LINK: BASE is not set in the shared variables (${{ shared.BASE }})\n"
    req = emulator.recorder.find("POST")[-1]
    assert req["path"] == f"/v1/environments/{env_id}/variables/import"
    assert req["query"] == "service_id=" + svc_id
    assert req["headers"]["Content-Type"] == "text/plain"
    assert req["body"] == ENV_FILE.encode()
    assert scope_vars(emulator, env_id, svc_id)["GREETING"]["value"] == "hello world"
    assert "STALE" in scope_vars(emulator, env_id, svc_id)


@pytest.mark.parametrize("flags, query", [
    (["--shared"], "replace=true"),
    ([], "service_id={svc}&replace=true"),
])
def test_import_replace(cli, emulator, linked, flags, query):
    env_id, svc_id = ids(linked)
    scope = "" if flags else svc_id
    seed(emulator, env_id, scope, "STALE", "1")
    seed(emulator, env_id, scope, "KEEP", "old")
    (cli.cwd / "vars.env").write_text("KEEP=new\n")
    r = cli.run("variables", "import", "--replace", "vars.env", *flags)
    assert (r.code, r.out) == (0, "Imported 1 variable(s), deleted 1\n")
    assert emulator.recorder.find("POST")[-1]["query"] == query.format(svc=svc_id)
    assert scope_vars(emulator, env_id, scope) == {"KEEP": {"value": "new", "sealed": False}}


def test_import_failures(cli, emulator, linked):
    r = cli.run("variables", "import", "nofile.env")
    assert (r.code, r.err) == (1, "error: open nofile.env: no such file or directory\n")
    (cli.cwd / "adir").mkdir()
    r = cli.run("variables", "import", "adir")
    assert (r.code, r.err) == (1, "error: read adir: is a directory\n")
    assert emulator.recorder.find("POST") == []
    (cli.cwd / "bad.env").write_text("GOOD=1\nthis is not a pair\n")
    r = cli.run("variables", "import", "bad.env")
    assert (r.code, r.out, r.err) == (1, "", "error: line 2: expected KEY=VALUE\n")


# ---- resolved ----

def test_resolved_is_per_service(cli, emulator, linked):
    r = cli.run("variables", "resolved", "--shared", "--service", "web")
    assert (r.code, r.out, r.err) == (1, "", "error: resolved variables are per service\n")
    assert emulator.recorder.requests == []


def test_resolved_expands_and_sorts(cli, emulator, linked):
    env_id, svc_id = ids(linked)
    seed(emulator, env_id, "", "HOST", "db.internal")
    seed(emulator, env_id, "", "PASSWORD", "pw", sealed=True)
    seed(emulator, env_id, svc_id, "URL", "http://${{ shared.HOST }}/")
    seed(emulator, env_id, svc_id, "DSN", "u:${{ shared.PASSWORD }}@${{ shared.HOST }}")
    seed(emulator, env_id, svc_id, "BROKEN", "${{ shared.NOPE }}")
    seed(emulator, env_id, svc_id, "a_lower", "z")

    r = cli.run("variables", "resolved")
    assert r.code == 0
    assert r.err == "warning: BROKEN: NOPE is not set in the shared variables (${{ shared.NOPE }})\n"
    assert r.out == (
        "BROKEN=${{ shared.NOPE }}\nDSN=<sealed>\nHOST=db.internal\nPASSWORD=<sealed>\n"
        "URL=http://db.internal/\na_lower=z\n"
    )
    req = emulator.recorder.requests[-1]
    assert req["path"] == f"/v1/environments/{env_id}/services/{svc_id}/variables/resolved"

    r = cli.run("variables", "resolved", "--json")
    assert r.err == ""
    assert list(r.json()) == ["variables", "warnings"]
    assert list(r.json()["variables"]) == ["BROKEN", "DSN", "HOST", "PASSWORD", "URL", "a_lower"]
    assert r.json()["variables"]["DSN"] is None
    assert r.json()["warnings"] == [{"variable": "BROKEN", "reference": "${{ shared.NOPE }}",
                                     "message": "NOPE is not set in the shared variables"}]


def test_resolved_of_empty_service_prints_nothing(cli, emulator, linked):
    r = cli.run("variables", "resolved")
    assert (r.code, r.out, r.err) == (0, "", "")
    r = cli.run("variables", "resolved", "--json")
    assert r.json() == {"variables": {}, "warnings": []}


def test_resolved_warnings_null_prints_null(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path="*/variables/resolved", status=200,
                                body='{"variables": {"B": "2", "A": null}}')
    r = cli.run("variables", "resolved", "--json")
    assert r.out == '{\n  "variables": {\n    "A": null,\n    "B": "2"\n  },\n  "warnings": null\n}\n'
