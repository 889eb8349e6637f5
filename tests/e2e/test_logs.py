""""logs": runtime logs listed and followed, and the build and deploy logs of a deployment."""

import json
import select
import subprocess
import time

import pytest

from conftest import BINARY
from deploy_helpers import new_deployment, stream_requests
from helpers import drop_service, instance_path
from routes.deploy import set_runtime_logs

LIVE = "\u2714 Deployment is live\n"


def runtime_key(linked):
    return (linked["service"]["id"], linked["environment"]["id"])


def runtime_stream(emulator, linked, events):
    emulator.state.family("deploy_runtime_stream")[runtime_key(linked)] = events


def log_event(ts, line, instance="inst-1"):
    return ("log", json.dumps({"ts": ts, "instance": instance, "line": line}))


@pytest.fixture
def lines(emulator, linked):
    set_runtime_logs(emulator.state, *runtime_key(linked), [
        ("2026-05-01T10:00:00Z", "inst-1", "booting"),
        ("2026-05-01T10:00:01.5+02:00", "inst-2", "listening on :8080"),
    ])


# ---- runtime logs ----

def test_runtime_logs_in_local_time(cli, emulator, linked, lines):
    r = cli.run("logs", env={"TZ": "Asia/Kolkata"})
    assert (r.code, r.err) == (0, "")
    assert r.out == "15:30:00 booting\n13:30:01 listening on :8080\n"
    [req] = emulator.recorder.find("GET", instance_path(linked) + "/logs")
    assert req["query"] == "tail=200"


@pytest.mark.parametrize("args, query", [
    (["--tail", "0"], "tail=0"),
    (["-n", "-1"], "tail=-1"),
    (["--since", "1h", "-n", "5"], "since=1h&tail=5"),
    (["--since", "30 m&x=1"], "since=30+m%26x%3D1&tail=200"),
    (["-f", "--since", "5m"], "follow=true&since=5m&tail=200"),
])
def test_runtime_query_is_form_encoded_in_key_order(cli, emulator, linked, lines, args, query):
    cli.run("logs", *args)
    [req] = emulator.recorder.find("GET", instance_path(linked) + "/logs")
    assert req["raw_path"] == instance_path(linked) + "/logs?" + query


def test_runtime_since_refused_by_the_platform(cli, emulator, linked, lines):
    r = cli.run("logs", "--since", "yesterday")
    assert (r.code, r.out) == (1, "")
    assert r.err == "error: invalid duration 'yesterday'\n"


def test_runtime_listing_with_a_bad_timestamp_prints_nothing(cli, emulator, linked):
    set_runtime_logs(emulator.state, *runtime_key(linked), [
        ("2026-05-01T10:00:00Z", "inst-1", "fine"), ("yesterday", "inst-1", "bad")])
    r = cli.run("logs")
    assert (r.code, r.out) == (1, "")
    assert r.err.startswith("error: ") and "yesterday" in r.err


def test_runtime_listing_without_data_prints_nothing(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path=instance_path(linked) + "/logs", status=200,
                                body='{"data":null}')
    r = cli.run("logs")
    assert (r.code, r.out, r.err) == (0, "", "")


def test_follow_runtime_logs(cli, emulator, linked, lines):
    runtime_stream(emulator, linked, [
        log_event("2026-05-01T10:00:02Z", "live"),
        ("error", "instance inst-2 restarted <raw>"),
        log_event("not a time", "skipped"),
        ("log", "{broken"),
        ("ping", "ignored"),
        log_event(None, "zero time"),
        ("end", "not even json"),
        log_event("2026-05-01T10:00:03Z", "after end"),
    ])
    r = cli.run("logs", "--follow")
    assert r.code == 0, r
    assert r.out == ("10:00:00 booting\n08:00:01 listening on :8080\n10:00:02 live\n"
                     "00:00:00 zero time\n")
    assert r.err == "error: instance inst-2 restarted <raw>\n"
    [req] = stream_requests(emulator)
    assert req["query"] == "follow=true&tail=200"
    assert req["headers"]["Authorization"].startswith("Bearer ")
    assert "User-Agent" not in req["headers"]


def test_follow_runtime_logs_ending_without_end_succeeds(cli, emulator, linked, lines):
    runtime_stream(emulator, linked, [log_event("2026-05-01T10:00:02Z", "last")])
    r = cli.run("logs", "-f", "-n", "1")
    assert (r.code, r.out) == (0, "08:00:01 listening on :8080\n10:00:02 last\n")


def test_follow_stops_at_end_while_the_stream_stays_open(cli, emulator, linked, lines):
    runtime_stream(emulator, linked, [log_event("2026-05-01T10:00:02Z", "bye"), ("end", ""),
                                      ("sleep", "30"), log_event("2026-05-01T10:00:03Z", "never")])
    started = time.time()
    r = cli.run("logs", "-f", "-n", "1", timeout=20)
    assert (r.code, r.out) == (0, "08:00:01 listening on :8080\n10:00:02 bye\n")
    assert time.time() - started < 10


def test_follow_prints_lines_as_they_arrive(cli, emulator, linked, lines):
    runtime_stream(emulator, linked, [log_event("2026-05-01T10:00:02Z", "now"), ("sleep", "5"),
                                      log_event("2026-05-01T10:00:03Z", "later"), ("end", "")])
    env = dict(cli.env)
    proc = subprocess.Popen([BINARY, "logs", "-f", "--tail", "0"], cwd=cli.cwd, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        got = b""
        deadline = time.time() + 3
        while b"now\n" not in got and time.time() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], deadline - time.time())
            if ready:
                chunk = proc.stdout.read1(4096)
                if not chunk:
                    break
                got += chunk
        assert b"10:00:02 now\n" in got, got
        assert proc.poll() is None  # the stream is still open
        rest, _ = proc.communicate(timeout=15)
        assert (got + rest).decode().splitlines()[-1] == "10:00:03 later"
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_follow_runtime_refused(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path=instance_path(linked) + "/logs", status=503,
                                envelope={"code": "unavailable", "message": "logs are paused"})
    r = cli.run("logs", "-f")
    assert (r.code, r.out, r.err) == (1, "", "error: logs are paused\n")


def test_runtime_logs_need_a_linked_service(cli, emulator, linked):
    drop_service(cli)
    r = cli.run("logs", "-f")
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"
    assert emulator.recorder.requests == []


def test_logs_need_a_link_in_every_mode(cli, emulator, user):
    for args in (["logs"], ["logs", "--deployment", "dep_1"]):
        r = cli.run(*args)
        assert r.err == "error: no project linked to this directory; run `skorra link`\n"
    assert emulator.recorder.requests == []


# ---- deployment logs ----

@pytest.fixture
def deployed(emulator, linked):
    new_deployment(emulator, linked, id="dep_old", status="success",
                   _build=["old build"], _deploy=["old deploy"])
    return new_deployment(emulator, linked, id="dep_new", status="success",
                          _build=["build 1", "build 2"], _deploy=["deploy 1"])


@pytest.mark.parametrize("args, query, out", [
    (["--build"], "stream=build", "build 1\nbuild 2\n"),
    (["-b"], "stream=build", "build 1\nbuild 2\n"),
    (["--deploy"], "stream=deploy", "deploy 1\n"),
    (["--build", "--deploy"], "stream=", "build 1\nbuild 2\ndeploy 1\n"),
])
def test_deployment_logs_of_the_newest(cli, emulator, linked, deployed, args, query, out):
    r = cli.run("logs", *args)
    assert (r.code, r.out, r.err) == (0, out, "")
    [latest] = emulator.recorder.find("GET", instance_path(linked) + "/deployments")
    assert latest["query"] == "limit=1"
    [req] = emulator.recorder.find("GET", "/v1/deployments/dep_new/logs")
    assert req["query"] == query


def test_deployment_logs_by_identifier_need_no_service(cli, emulator, linked, deployed):
    drop_service(cli)
    r = cli.run("logs", "--deployment", "dep_old")
    assert (r.code, r.out) == (0, "old build\nold deploy\n")
    assert [(q["path"], q["query"]) for q in emulator.recorder.requests] == [
        ("/v1/deployments/dep_old/logs", "stream=")]


def test_deployment_logs_follow_ignores_build_and_deploy(cli, emulator, linked, deployed):
    r = cli.run("logs", "--build", "--follow")
    assert (r.code, r.out, r.err) == (0, "build 1\nbuild 2\ndeploy 1\n", LIVE)
    [req] = stream_requests(emulator)
    assert (req["path"], req["query"]) == ("/v1/deployments/dep_new/logs", "follow=true")


def test_deployment_logs_follow_to_failure(cli, emulator, linked):
    new_deployment(emulator, linked, id="dep_bad",
                   _script={"build": ["compiling"], "deploy": [], "status": "failed",
                            "error": "exit status 1"})
    r = cli.run("logs", "--deploy", "-f")
    assert (r.code, r.out) == (1, "compiling\n")
    assert r.err == "error: deployment failed: exit status 1\n"


def test_deployment_logs_without_deployments(cli, emulator, linked):
    r = cli.run("logs", "--build")
    assert (r.code, r.err) == (1, "error: no deployments yet\n")
    drop_service(cli)
    r = cli.run("logs", "--deploy")
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"
