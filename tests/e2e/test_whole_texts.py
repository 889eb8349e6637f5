"""Every JSON the client reads is taken whole: a text holding a lone surrogate escape (a producer
that cut an emoji between its two UTF-16 halves) keeps everything around it, with U+FFFD where the
half stood, and a member that a record does not name is ignored whatever valid JSON it holds."""

import pytest

from deploy_helpers import new_deployment, script, sse
from helpers import instance_path
from routes.deploy import set_runtime_logs

LIVE = "\u2714 Deployment is live\n"
R = "\ufffd"
OVERFLOW = "error: invalid JSON: number overflow parsing '1e400'\n"

# JSON texts as a producer writes them, and what each decodes to.
TEXTS = [
    (r"cut \ud83d", "cut " + R),
    (r"\udc00 low first", R + " low first"),
    (r"pair \ud83d\ude00 kept", "pair \U0001F600 kept"),
    (r"two highs \ud83d\uD83D", "two highs " + R + R),
    (r"high then pair \ud83d\ud83d\ude00", "high then pair " + R + "\U0001F600"),
    (r"escaped backslash \\ud83d", "escaped backslash \\ud83d"),
]


def follow(cli, emulator, linked, raw):
    dep = new_deployment(emulator, linked, _script={"raw": raw})
    return cli.run("logs", "--deployment", dep["id"], "--follow")


# ---- lone surrogates ----

def test_followed_deployment_lines_keep_their_text(cli, emulator, linked):
    raw = sse(*[("log", '{"stream":"build","line":"%s"}' % text) for text, _ in TEXTS],
              ("end", {"status": "success", "error": ""}))
    r = follow(cli, emulator, linked, raw)
    assert (r.code, r.err) == (0, LIVE), r
    assert r.out == "".join(want + "\n" for _, want in TEXTS)


def test_failed_deployment_reports_its_whole_error(cli, emulator, linked):
    script(emulator, status="failed", error="bad \ud83d")
    (cli.cwd / "app.py").write_text("print('hello')\n")
    r = cli.run("up")
    assert r.code == 1
    assert r.err.endswith("queued\nerror: deployment failed: bad " + R + "\n"), r


def test_followed_runtime_lines_keep_their_text(cli, emulator, linked):
    key = (linked["service"]["id"], linked["environment"]["id"])
    set_runtime_logs(emulator.state, *key, [])
    emulator.state.family("deploy_runtime_stream")[key] = [
        ("log", '{"ts":"2026-05-01T10:00:02Z","instance":"i","line":"%s"}' % text)
        for text, _ in TEXTS] + [("end", "{}")]
    r = cli.run("logs", "--follow")
    assert (r.code, r.err) == (0, ""), r
    assert r.out == "".join("10:00:02 " + want + "\n" for _, want in TEXTS)


@pytest.mark.parametrize("args, path, body, out", [
    (["whoami"], "/v1/me",
     r'{"user":{"id":"u","email":"dev@example.com","name":"Dev \ud83d"},"workspaces":[]}',
     "Dev " + R + " <dev@example.com>\n"),
    (["logs"], "RUNTIME",
     r'{"data":[{"ts":"2026-05-01T10:00:00Z","instance":"i","line":"cut \udc00 here"}]}',
     "10:00:00 cut " + R + " here\n"),
    (["logs", "--deployment", "DEP"], "/v1/deployments/DEP/logs",
     r'{"data":[{"stream":"build","line":"step \ud83d"},{"stream":"build","line":"next"}]}',
     "step " + R + "\nnext\n"),
], ids=["whoami", "runtime listing", "deployment listing"])
def test_answers_keep_their_text(cli, emulator, linked, args, path, body, out):
    dep = new_deployment(emulator, linked)
    path = path.replace("RUNTIME", instance_path(linked) + "/logs").replace("DEP", dep["id"])
    args = [a.replace("DEP", dep["id"]) for a in args]
    emulator.recorder.add_fault(method="GET", path=path, status=200, body=body)
    r = cli.run(*args)
    assert (r.code, r.err) == (0, ""), r
    assert r.out == out


def configuration_text(cli, name, extra=""):
    return ('{"api_url":"%s","token":"%s"%s,"links":{"%s":{"project_id":"prj_1",'
            '"project_name":"%s","environment_id":"env_1","environment":"production"%s}}}'
            % (cli.emulator.url, cli.config()["token"], extra, cli.cwd, name, extra))


def test_configuration_file_keeps_its_text(cli, user):
    cli.config_path.write_text(configuration_text(cli, r"shop \ud83d"))
    r = cli.run("status")
    assert (r.code, r.err) == (0, ""), r
    assert "Project:     shop " + R + " (prj_1)\n" in r.out


# ---- members a record does not name ----

def test_unnamed_members_may_hold_numbers_out_of_range(cli, emulator, user):
    me = '{"user":{"id":"u","email":"dev@example.com","name":"Dev"%s}%s}'
    for body in [me % ("", ',"extra":1e400'),
                 me % (',"big":[-1e400,{"n":1%s}]' % ("0" * 400), ',"workspaces":[]')]:
        emulator.recorder.add_fault(method="GET", path="/v1/me", status=200, body=body)
        r = cli.run("whoami")
        assert (r.code, r.out, r.err) == (0, "Dev <dev@example.com>\n", ""), (body, r)
    # A member the record names still refuses it, as any number it cannot hold.
    emulator.recorder.add_fault(method="GET", path="/v1/me", status=200,
                                body='{"user":{"id":"u","name":1e400}}')
    r = cli.run("whoami")
    assert (r.code, r.out, r.err) == (1, "", OVERFLOW)


def test_error_envelopes_may_carry_unnamed_members(cli, emulator, linked):
    envelope = '{"error":{"code":"c","message":"no way \\ud83d","trace":[1e400]},"n":-1e400}'
    emulator.recorder.add_fault(method="GET", path="/v1/me", status=403, body=envelope)
    r = cli.run("whoami")
    assert (r.code, r.err) == (1, "error: no way " + R + "\n"), r

    dep = new_deployment(emulator, linked)
    emulator.recorder.add_fault(method="GET", path=f"/v1/deployments/{dep['id']}/logs", status=409,
                                body=envelope)
    r = cli.run("logs", "--deployment", dep["id"], "--follow")
    assert (r.code, r.err) == (1, "error: no way " + R + "\n"), r


def test_deployment_events_may_carry_unnamed_members(cli, emulator, linked):
    raw = sse(("log", '{"stream":"build","line":"first","n":1e400}'),
              ("end", '{"status":"success","n":1e400}'))
    r = follow(cli, emulator, linked, raw)
    assert (r.code, r.out, r.err) == (0, "first\n", LIVE), r

    raw = sse(("end", '{"error":"no room","at":{"n":[-1e400]},"status":"failed"}'))
    r = follow(cli, emulator, linked, raw)
    assert (r.code, r.out, r.err) == (1, "", "error: deployment failed: no room\n"), r


def test_configuration_file_may_carry_unnamed_members(cli, user):
    cli.config_path.write_text(configuration_text(cli, "shop", extra=',"n":1e400'))
    r = cli.run("status")
    assert (r.code, r.err) == (0, ""), r
    assert "Project:     shop (prj_1)\n" in r.out
    # A member the file's record names still refuses it.
    cli.config_path.write_text('{"api_url":1e400}')
    r = cli.run("status")
    assert (r.code, r.err) == (1, "error: parse %s: %s" % (cli.config_path, OVERFLOW[7:]))
