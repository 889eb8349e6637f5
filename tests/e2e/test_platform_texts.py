"""Texts from the platform are printed whole: a name holding a NUL character (or any other byte the
C string functions stop at) reaches the terminal unchanged."""

import json

NAME = "A\u0000B"


def test_whoami_prints_the_whole_name(cli, emulator, user):
    emulator.state.users[user["id"]]["name"] = NAME
    r = cli.run("whoami")
    assert r.code == 0, r
    assert r.out_bytes == b"A\x00B <dev@example.com>\n"


def test_lines_about_created_records_print_whole_names(cli, emulator, user, linked):
    cases = [
        (("env", "create", "staging"), "POST", "/v1/projects/*/environments",
         {"id": "env_1234567", "name": NAME, "kind": "custom"},
         b"Created environment A\x00B (env_1234567)\n"),
        (("service", "create", "api"), "POST", "/v1/projects/*/services",
         {"id": "svc_1234567", "name": NAME, "slug": "api"},
         b"Created service A\x00B (svc_1234567)\n"),
        (("projects", "create", "shop2"), "POST", "/v1/workspaces/*/projects",
         {"id": "prj_1234567", "name": NAME},
         b"Created project A\x00B (prj_1234567). Link it with: skorra link --project prj_1234567\n"),
    ]
    for args, method, path, answer, want in cases:
        emulator.recorder.add_fault(method=method, path=path, status=201, body=json.dumps(answer))
        r = cli.run(*args)
        assert r.code == 0, (args, r)
        assert r.out_bytes == want, args


def test_link_status_and_delete_prompt_print_whole_names(cli, emulator, user, project):
    project["name"] = NAME
    project["environments"][0]["name"] = "pro\u0000d"
    r = cli.run("link", "--project", project["id"])
    assert r.code == 0, r
    assert f"\u2192 {NAME} / pro\u0000d".encode() in r.out_bytes + r.err.encode()

    r = cli.run("status")
    assert r.code == 0, r
    assert f"Project:     {NAME} ({project['id']})\nEnvironment: pro\u0000d\n".encode() in r.out_bytes

    r = cli.run("projects", "delete", project["id"], input="A\n")
    assert r.code == 1
    assert r.err == f"Type the project name ({NAME}) to confirm: error: confirmation did not match; aborted\n"


def test_failure_texts_print_whole(cli, emulator, user):
    emulator.recorder.add_fault(method="GET", path="/v1/me", status=403,
                                envelope={"code": "forbidden", "message": "no\u0000pe"})
    r = cli.run("whoami")
    assert r.code == 1
    assert r.err == "error: no\u0000pe\n"
