"""Deployments: "up" (pack, upload, follow), "deploy", "deployments", "redeploy", "rollback" and
"cancel", and the event-stream reader as the deployment follower uses it."""

import json
import os
import re
import time

import pytest

from deploy_helpers import new_deployment, script, stream_requests
from helpers import drop_service, instance_path

LIVE = "\u2714 Deployment is live\n"


def make_app(root):
    (root / "app.py").write_text("print('hello')\n")
    (root / "sub" / "deep").mkdir(parents=True)
    (root / "sub" / "deep" / "data.txt").write_text("data\n")
    (root / "debug.log").write_text("noise\n")
    (root / ".gitignore").write_text("*.log\n")
    (root / ".git").mkdir()
    (root / ".git" / "HEAD").write_text("ref: refs/heads/main\n")
    os.symlink("app.py", root / "link.py")


def uploads(emulator):
    return emulator.state.family("deploy_uploads")


# ---- up ----

def test_up_uploads_the_packed_directory_and_follows_it_to_live(cli, emulator, linked):
    make_app(cli.cwd)
    r = cli.run("up")
    assert r.code == 0, r
    [(dep_id, upload)] = uploads(emulator).items()
    names = sorted(e["name"] for e in upload["entries"])
    assert names == [".gitignore", "app.py", "link.py", "sub", "sub/deep", "sub/deep/data.txt"]
    assert upload["contents"]["sub/deep/data.txt"] == b"data\n"
    assert next(e for e in upload["entries"] if e["name"] == "link.py")["linkname"] == "app.py"
    size = upload["size"]
    assert r.err == (f"Packing {cli.cwd} ...\n"
                     f"Uploading 3 files ({size} B)\n"
                     f"Deployment {dep_id} queued\n" + LIVE)
    assert r.out.splitlines() == [
        "Received 3 files (%d bytes)" % size, "Step 1/3 : FROM skorra/runtime",
        "Step 2/3 : COPY . /app", "Step 3/3 : RUN build", "Build finished",
        "Starting 1 instance", "Health check passed"]

    [post] = emulator.recorder.find("POST", instance_path(linked) + "/deployments/upload")
    assert post["headers"]["Content-Type"] == "application/gzip"
    assert post["headers"]["Authorization"] == "Bearer " + linked_token(cli)
    [stream] = stream_requests(emulator)
    assert stream["path"] == f"/v1/deployments/{dep_id}/logs" and stream["query"] == "follow=true"
    assert stream["headers"]["Authorization"] == "Bearer " + linked_token(cli)
    assert "User-Agent" not in stream["headers"]


def linked_token(cli):
    return cli.config()["token"]


def test_up_detach_queues_without_opening_a_stream(cli, emulator, linked):
    (cli.cwd / "index.html").write_text("<h1>hi</h1>\n")
    r = cli.run("up", "-d")
    assert r.code == 0, r
    [dep_id] = uploads(emulator)
    lines = r.err.splitlines()
    assert lines[0] == f"Packing {cli.cwd} ..."
    assert re.fullmatch(r"Uploading 1 files \(\d+ B\)", lines[1])
    assert lines[2:] == [f"Deployment {dep_id} queued"]
    assert r.out == ""
    assert stream_requests(emulator) == []


@pytest.mark.parametrize("settings, status, error", [
    ({}, "success", ""),
    ({"status": "failed", "error": "build failed: exit code 2"}, "failed", "build failed: exit code 2"),
])
def test_up_detach_runs_to_its_end_without_a_follower(cli, emulator, linked, settings, status, error):
    script(emulator, **settings)
    (cli.cwd / "index.html").write_text("<h1>hi</h1>\n")
    assert cli.run("up", "--detach").code == 0
    [dep_id] = uploads(emulator)
    seen = []
    deadline = time.monotonic() + 20  # a bound for a stuck build, not a measure of speed
    while time.monotonic() < deadline:
        [listed] = cli.run("deployments", "--json").json()
        if not seen or seen[-1] != listed["status"]:
            seen.append(listed["status"])
        if listed["status"] not in ("queued", "building", "deploying"):
            break
        time.sleep(0.05)
    assert seen[-1] == status, seen
    assert listed["error"] == error
    # Whatever the polls caught of the way there, they caught it in this order.
    order = ["queued", "building", "deploying", status]
    assert seen == sorted(seen, key=order.index), seen
    assert stream_requests(emulator) == []

    # Followed afterwards, the finished deployment streams its whole log and its end.
    r = cli.run("logs", "--deployment", dep_id, "--follow")
    assert r.out.splitlines()[0].startswith("Received 1 files") and "Health check passed" in r.out
    assert (r.code, r.err) == ((0, LIVE) if status == "success" else
                               (1, f"error: deployment {status}: {error}\n"))


def test_up_path_flag_packs_that_directory(cli, emulator, linked, tmp_path):
    other = tmp_path / "elsewhere"
    (other / "nested").mkdir(parents=True)
    (other / "nested" / "a.txt").write_text("a")
    (other / "b.txt").write_text("b")
    (cli.cwd / "not-this.txt").write_text("no")
    r = cli.run("up", "--path", str(other), "--detach")
    assert r.code == 0, r
    assert r.err.startswith(f"Packing {other} ...\nUploading 2 files (")
    [upload] = uploads(emulator).values()
    assert sorted(e["name"] for e in upload["entries"]) == ["b.txt", "nested", "nested/a.txt"]


def test_up_of_an_empty_directory_uploads_an_empty_archive(cli, emulator, linked):
    r = cli.run("up", "--detach")
    assert r.code == 0, r
    assert "Uploading 0 files (" in r.err
    [upload] = uploads(emulator).values()
    assert upload["entries"] == []


def test_up_without_a_linked_service_fails_before_packing(cli, emulator, linked):
    drop_service(cli)
    r = cli.run("up")
    assert r.code == 1
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"
    assert emulator.recorder.find("POST") == []


def test_up_in_an_unlinked_directory(cli, emulator, user):
    r = cli.run("up")
    assert r.code == 1
    assert r.err == "error: no project linked to this directory; run `skorra link`\n"


def test_up_packing_failure_sends_nothing(cli, emulator, linked):
    r = cli.run("up", "--path", str(cli.cwd / "missing"))
    assert r.code == 1
    assert r.err.startswith(f"Packing {cli.cwd / 'missing'} ...\nerror: ")
    assert "Uploading" not in r.err
    assert emulator.recorder.find("POST") == []


@pytest.mark.parametrize("kind", ["file", "link to a file"])
def test_up_path_that_is_no_directory_fails_and_sends_nothing(cli, emulator, linked, tmp_path, kind):
    target = tmp_path / "app.py"
    target.write_text("print('hello')\n")
    path = target
    if kind == "link to a file":
        path = tmp_path / "link"
        os.symlink(target, path)
    r = cli.run("up", "--path", str(path), "--detach")
    assert r.code == 1
    assert r.err == f"Packing {path} ...\nerror: cannot pack {path}: not a directory\n"
    assert emulator.recorder.find("POST") == []


def test_up_sends_the_whole_archive_again_after_a_redirect(cli, emulator, linked):
    # A 307 keeps the method and the body: the archive goes out twice, whole both times.
    (cli.cwd / "data.bin").write_bytes(os.urandom(3 << 20))
    path = instance_path(linked) + "/deployments/upload"
    emulator.recorder.add_fault(method="POST", path=path, status=307, body="",
                                headers={"Location": emulator.url + path})
    r = cli.run("up", "--detach")
    assert r.code == 0, r
    first, second = emulator.recorder.find("POST", path)
    [upload] = uploads(emulator).values()
    assert len(first["body"]) == len(second["body"]) == upload["size"] > 3 << 20
    assert first["body"] == second["body"]
    assert first["headers"]["Content-Length"] == str(upload["size"])


def test_up_upload_refused(cli, emulator, linked):
    emulator.recorder.add_fault(method="POST", path="*/deployments/upload", status=413,
                                envelope={"code": "too_large", "message": "upload too large"})
    r = cli.run("up")
    assert r.code == 1
    assert r.err.splitlines()[-1] == "error: upload too large"
    assert "queued" not in r.err


# ---- following: outcomes ----

@pytest.mark.parametrize("settings, message", [
    ({"status": "failed", "error": "build failed: exit code 2"},
     "error: deployment failed: build failed: exit code 2\n"),
    ({"status": "failed", "error": ""}, "error: deployment failed\n"),
    ({"status": "Success"}, "error: deployment Success\n"),
    ({"end": False}, "error: log stream ended unexpectedly\n"),
])
def test_follow_outcomes(cli, emulator, linked, settings, message):
    script(emulator, **settings)
    (cli.cwd / "a.txt").write_text("a")
    r = cli.run("up")
    assert r.code == 1
    assert r.err.endswith("queued\n" + message), r
    assert "Build finished\n" in r.out


# Raw bodies the platform might send, and what the follower makes of them.
LOG = 'event: log\ndata: {"stream":"build","line":"%s"}\n\n'
END_OK = 'event: end\ndata: {"status":"success","error":""}\n\n'


@pytest.mark.parametrize("raw, out, err", [
    # two data lines are joined without anything between them
    ('event: log\ndata: {"stream":"build",\ndata: "line":"joined"}\n\n' + END_OK, "joined\n", LIVE),
    # carriage returns before line feeds are dropped
    ((LOG % "crlf" + END_OK).replace("\n", "\r\n"), "crlf\n", LIVE),
    # comments, identifiers, retries and "data:" without the blank are ignored
    (": comment\nid: 7\nretry: 10\nevent: log\ndata:{\"line\":\"no\"}\ndata: {\"line\":\"yes\"}\n\n"
     + END_OK, "yes\n", LIVE),
    # an event with data but no kind, an "error" event and an undecodable log are skipped
    ('data: {"line":"kindless"}\n\nevent: error\ndata: boom\n\nevent: log\ndata: not json\n\n'
     + LOG % "after" + END_OK, "after\n", LIVE),
    # a later "event:" line replaces the kind
    ('event: end\nevent: log\ndata: {"line":"was end"}\n\n' + END_OK, "was end\n", LIVE),
    # an end event whose data lines all lack the blank has empty data
    (LOG % "x" + 'event: end\ndata:{"status":"success"}\n\n', "x\n",
     "error: log stream ended unexpectedly\n"),
    # an end event that is not JSON
    ('event: end\ndata: success\n\n', "", "error: log stream ended unexpectedly\n"),
    # an end event never closed by an empty line is dropped
    (LOG % "x" + 'event: end\ndata: {"status":"success"}\n', "x\n",
     "error: log stream ended unexpectedly\n"),
    # a body ending in a carriage return still closes the event
    ('event: end\ndata: {"status":"success"}\n\r', "", LIVE),
    # an end event whose "error" has the wrong type keeps the status that decoded
    ('event: end\ndata: {"status":"failed","error":7}\n\n', "", "error: deployment failed\n"),
    # events after "end" are not read
    (END_OK + LOG % "late", "", LIVE),
])
def test_follow_reads_the_event_stream_format(cli, emulator, linked, raw, out, err):
    dep = new_deployment(emulator, linked, _script={"raw": raw})
    r = cli.run("logs", "--deployment", dep["id"], "--follow")
    assert (r.out, r.err) == (out, err)
    assert r.code == (0 if err == LIVE else 1)


def test_follow_line_limit_is_two_mebibytes_with_the_line_feed(cli, emulator, linked):
    def body(total):  # a data line of `total` bytes including its line feed
        prefix = 'data: {"line":"'
        suffix = '"}'
        filler = "x" * (total - 1 - len(prefix) - len(suffix))
        return "event: log\n" + prefix + filler + suffix + "\n\n" + END_OK, len(filler)

    fits, n = body(2 * 1024 * 1024)
    dep = new_deployment(emulator, linked, _script={"raw": fits})
    r = cli.run("logs", "--deployment", dep["id"], "-f")
    assert r.code == 0, r.err
    assert r.out == "x" * n + "\n"

    too_long, _ = body(2 * 1024 * 1024 + 1)
    dep = new_deployment(emulator, linked, _script={"raw": too_long})
    r = cli.run("logs", "--deployment", dep["id"], "-f")
    assert r.code == 1
    assert r.out == ""
    assert r.err.startswith("error: ") and "line" in r.err
    assert "ended unexpectedly" not in r.err


@pytest.mark.parametrize("status, body, message", [
    (404, "", "error: HTTP 404\n"),
    (401, "", "error: HTTP 401\n"),
    (403, '{"error":{"code":"forbidden","message":"not yours"}}  trailing', "error: not yours\n"),
    (500, "<html>down</html>", "error: HTTP 500\n"),
])
def test_follow_refused_stream(cli, emulator, linked, status, body, message):
    dep = new_deployment(emulator, linked)
    emulator.recorder.add_fault(method="GET", path=f"/v1/deployments/{dep['id']}/logs",
                                status=status, body=body)
    r = cli.run("logs", "--deployment", dep["id"], "-f")
    assert r.code == 1
    assert r.err == message


def test_follow_refused_stream_with_field_messages(cli, emulator, linked):
    dep = new_deployment(emulator, linked)
    emulator.recorder.add_fault(method="GET", path=f"/v1/deployments/{dep['id']}/logs", status=422,
                                envelope={"message": "bad", "fields": {"follow": "unsupported"}})
    r = cli.run("logs", "--deployment", dep["id"], "-f")
    assert r.err == "error: bad\n  follow: unsupported\n"


def test_follow_stream_broken_mid_body_is_a_read_error(cli, emulator, linked):
    dep = new_deployment(emulator, linked)
    emulator.recorder.add_fault(method="GET", path=f"/v1/deployments/{dep['id']}/logs",
                                partial=(LOG % "first").encode(), content_type="text/event-stream")
    r = cli.run("logs", "--deployment", dep["id"], "-f")
    assert r.code == 1
    assert r.out == "first\n"
    assert r.err.startswith("error: ")
    assert "ended unexpectedly" not in r.err and "cannot reach" not in r.err


def test_follow_unreachable_platform_reports_the_transport_error(cli, emulator, linked):
    r = cli.run("logs", "--deployment", "dep_x", "-f", env={"SKORRA_API_URL": "http://127.0.0.1:9"})
    assert r.code == 1
    assert r.err.startswith("error: ") and "cannot reach" not in r.err


def test_follow_without_a_token_sends_no_authorization(cli, emulator, linked):
    dep = new_deployment(emulator, linked, _script={"raw": END_OK})
    cfg = cli.config()
    cfg["token"] = ""
    cli.write_config(cfg)
    r = cli.run("logs", "--deployment", dep["id"], "-f")
    # A stream's 401 gets no login hint of its own.
    assert (r.code, r.err) == (1, "error: HTTP 401\n")
    [req] = stream_requests(emulator)
    assert "Authorization" not in req["headers"]
    assert "User-Agent" not in req["headers"]


def test_follow_has_no_whole_transfer_limit(cli, emulator, linked):
    dep = new_deployment(emulator, linked, _script={"delay": 0.3})
    r = cli.run("logs", "--deployment", dep["id"], "-f", env={"SKORRA_TEST_REQUEST_TIMEOUT": "1"})
    assert r.code == 0, r
    assert r.err == LIVE


# ---- deploy ----

def test_deploy_sends_both_members_even_when_empty(cli, emulator, linked):
    r = cli.run("deploy")
    assert r.code == 0, r
    [req] = emulator.recorder.find("POST", instance_path(linked) + "/deployments")
    assert req["body"] == b'{"branch":"","commit_sha":""}'
    dep_id = r.err.splitlines()[0].split()[1]
    assert r.err == f"Deployment {dep_id} queued\n" + LIVE
    assert r.out.startswith("Cloning main at ")


def test_deploy_with_branch_and_commit_detached(cli, emulator, linked):
    r = cli.run("deploy", "--branch", "release/2", "--commit", "abc1234", "-d")
    assert r.code == 0, r
    [req] = emulator.recorder.find("POST", instance_path(linked) + "/deployments")
    assert req["body"] == b'{"branch":"release/2","commit_sha":"abc1234"}'
    assert re.fullmatch(r"Deployment dep_\w+ queued\n", r.err)
    assert stream_requests(emulator) == []


def test_deploy_failures(cli, emulator, linked):
    emulator.recorder.add_fault(method="POST", path="*/deployments", status=409,
                                envelope={"message": "service has no source configured"})
    r = cli.run("deploy")
    assert (r.code, r.err) == (1, "error: service has no source configured\n")
    drop_service(cli)
    r = cli.run("deploy")
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"


# ---- deployments ----

def test_deployments_table(cli, emulator, linked):
    new_deployment(emulator, linked, id="dep_oldest", status="failed", trigger="github",
                   created_at="2026-03-05T23:30:00Z", commit_sha="0123456789abcdef",
                   commit_message="x" * 51)
    new_deployment(emulator, linked, id="dep_2", status="success", trigger="cli",
                   created_at="2026-01-02T15:04:05.123456789+02:00", commit_sha="abcde",
                   commit_message="first line\nsecond line")
    new_deployment(emulator, linked, id="dep_3", status="queued", trigger="rollback",
                   created_at="not a time", commit_message="y" * 50)
    new_deployment(emulator, linked, id="dep_newest", status="building", trigger="cli",
                   created_at="", commit_message="")
    r = cli.run("deployments", env={"TZ": "America/New_York"})
    assert r.code == 0, r

    def row(*cells):
        widths = (12, 10, 10, 14)
        return "".join(c.ljust(w) for c, w in zip(cells, widths)) + cells[-1] + "\n"

    assert r.out == (row("ID", "STATUS", "TRIGGER", "CREATED", "SOURCE")
                     + row("dep_newest", "BUILDING", "cli", "", "")
                     + row("dep_3", "QUEUED", "rollback", "not a time", "y" * 50)
                     + row("dep_2", "SUCCESS", "cli", "Jan 02 08:04", "abcde first line")
                     + row("dep_oldest", "FAILED", "github", "Mar 05 18:30",
                           "0123456 " + "x" * 50 + "\u2026"))
    [req] = emulator.recorder.find("GET", instance_path(linked) + "/deployments")
    assert req["query"] == "limit=10"


def test_deployments_limit_is_sent_unchanged(cli, emulator, linked):
    for flag in (["-n", "3"], ["--limit", "-1"], ["--limit", "0"]):
        r = cli.run("deployments", *flag)
        assert r.code == 0, r
        assert r.out == "ID  STATUS  TRIGGER  CREATED  SOURCE\n"
    assert [q["query"] for q in emulator.recorder.find("GET")] == ["limit=3", "limit=-1", "limit=0"]


def test_deployments_json_prints_every_member(cli, emulator, linked):
    new_deployment(emulator, linked, id="dep_1", status="success", commit_message="<b>&",
                   created_at="2026-01-02T15:04:05Z")
    r = cli.run("deployments", "--json")
    assert r.code == 0, r
    assert json.loads(r.out) == [{
        "id": "dep_1", "status": "success", "trigger": "cli", "source_type": "upload", "branch": "",
        "commit_sha": "", "commit_message": "<b>&", "image_ref": "", "error": "",
        "created_at": "2026-01-02T15:04:05Z"}]
    assert "\\u003cb\\u003e\\u0026" in r.out
    assert list(json.loads(r.out)[0]) == ["id", "status", "trigger", "source_type", "branch",
                                          "commit_sha", "commit_message", "image_ref", "error",
                                          "created_at"]


def test_deployments_json_of_an_absent_list_is_null(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path="*/deployments", status=200, body="{}")
    r = cli.run("deployments", "--json")
    assert (r.code, r.out) == (0, "null\n")


def test_deployments_failures(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path="*/deployments", status=500, body="")
    assert cli.run("deployments").err == "error: HTTP 500\n"
    drop_service(cli)
    assert cli.run("deployments").err == "error: no service linked; run `skorra service link NAME`\n"


# ---- redeploy, rollback, cancel ----

def test_redeploy_defaults_to_the_newest_and_follows_the_answer(cli, emulator, linked):
    new_deployment(emulator, linked, id="dep_old", status="success")
    new_deployment(emulator, linked, id="dep_new", status="success")
    r = cli.run("redeploy")
    assert r.code == 0, r
    [post] = emulator.recorder.find("POST")
    assert post["path"] == "/v1/deployments/dep_new/redeploy" and post["body"] == b""
    fresh = re.fullmatch(r"Deployment (dep_\w+) queued\n" + LIVE, r.err).group(1)
    assert fresh != "dep_new"
    [stream] = stream_requests(emulator)
    assert stream["path"] == f"/v1/deployments/{fresh}/logs"
    assert r.out == "Reusing image of dep_new\nStarting 1 instance\nHealth check passed\n"
    [listing] = emulator.recorder.find("GET", instance_path(linked) + "/deployments")
    assert listing["query"] == "limit=1"


def test_rollback_with_an_identifier_needs_no_linked_service(cli, emulator, linked):
    new_deployment(emulator, linked, id="dep_good", status="success")
    drop_service(cli)
    r = cli.run("rollback", "dep_good", "--detach")
    assert r.code == 0, r
    assert [q["path"] for q in emulator.recorder.requests] == ["/v1/deployments/dep_good/rollback"]
    assert re.fullmatch(r"Deployment dep_\w+ queued\n", r.err)


def test_cancel_prints_the_answers_identifier_on_standard_output(cli, emulator, linked):
    new_deployment(emulator, linked, id="dep_running", status="building")
    r = cli.run("cancel")
    assert (r.code, r.out, r.err) == (0, "Cancelled dep_running\n", "")
    assert emulator.state.family("deployments")["dep_running"]["status"] == "cancelled"
    assert stream_requests(emulator) == []


def test_cancel_stops_a_running_deployment(cli, emulator, linked):
    script(emulator, delay=1)  # long enough a run for the cancel to land in it
    assert cli.run("up", "--detach").code == 0
    [dep_id] = uploads(emulator)
    assert cli.run("cancel").out == f"Cancelled {dep_id}\n"
    r = cli.run("logs", "--deployment", dep_id, "--follow")
    assert (r.code, r.err) == (1, "error: deployment cancelled\n")
    assert "Health check passed" not in r.out
    [listed] = cli.run("deployments", "--json").json()
    assert listed["status"] == "cancelled"


@pytest.mark.parametrize("args, message", [
    (["cancel", "--detach"], "error: unknown flag: --detach\n"),
    (["redeploy", "a", "b"], "error: accepts at most 1 arg(s), received 2\n"),
    (["rollback"], "error: no deployments yet\n"),
    (["cancel", "dep_missing"], "error: deployment not found\n"),
])
def test_action_failures(cli, emulator, linked, args, message):
    r = cli.run(*args)
    assert (r.code, r.err) == (1, message)


def test_actions_need_a_link_even_with_an_identifier(cli, emulator, user):
    r = cli.run("redeploy", "dep_1")
    assert r.err == "error: no project linked to this directory; run `skorra link`\n"
    assert emulator.recorder.requests == []


def test_action_without_identifier_or_service(cli, emulator, linked):
    drop_service(cli)
    r = cli.run("cancel")
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"
    assert emulator.recorder.requests == []


def test_identifiers_are_escaped_in_paths(cli, emulator, linked):
    r = cli.run("cancel", "../../projects/x")
    assert r.code == 1
    [req] = emulator.recorder.requests
    assert req["raw_path"] == "/v1/deployments/..%2F..%2Fprojects%2Fx/cancel"
