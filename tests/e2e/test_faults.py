"""Transport faults against the emulator: answers cut in the middle, answers that stall or never
come, answers beyond the 32 MiB limit, event streams that break or carry an endless line. Every
fault ends with the client's message and status 1, and leaves the configuration file exactly as
it was (no half-written file, no temporary file left beside it)."""

import json
import select
import socket
import subprocess
import sys
import threading
import time

import pytest

from conftest import BINARY
from deploy_helpers import new_deployment
from fault_proxy import CutProxy
from helpers import instance_path
from routes.deploy import set_runtime_logs

BIG = 33 << 20  # one MiB past the answer limit


class ConfigGuard:
    """The bytes of every file in the configuration directory, taken before and compared after."""

    def __init__(self, cli):
        self.folder = cli.config_path.parent
        self.before = None

    def take(self):
        return {p.name: p.read_bytes() for p in self.folder.iterdir()} if self.folder.exists() else {}

    def start(self):
        self.before = self.take()

    def check(self):
        assert self.take() == self.before


@pytest.fixture
def config_guard(cli):
    return ConfigGuard(cli)


# Commands that send one JSON request and act on its answer; "login" and "link" save the
# configuration once the answer has arrived, so a fault must leave the file untouched.
COMMANDS = {
    "whoami": (["whoami"], None, "GET", "/v1/me", ""),
    "login": (["login", "--email", "dev@example.com"], "secret-pass\n", "POST", "/v1/auth/login",
              "Password: "),
    # The project lookup by identifier fails first (and is forgiven), then the lookup of the
    # project found by name fails with the fault.
    "link": (["link", "--project", "shop"], None, "GET", "/v1/projects/*", ""),
}


NO_LIMIT = {"SKORRA_TEST_REQUEST_TIMEOUT": "3600"}


def json_faults(url):
    """(name, fault settings, extra environment, test of standard error)."""
    cut = b'{"user":{"id":"usr_1","email":"dev@exa'
    envelope = json.dumps({"error": {"message": "too big"}}).encode()
    return [
        ("cut-mid-answer", dict(partial=cut), {},
         lambda err: err.startswith("error: ") and "cannot reach" not in err),
        ("stalled-body", dict(partial=cut, hold=5), {"SKORRA_TEST_REQUEST_TIMEOUT": "0.5"},
         lambda err: err.startswith("error: ") and "cannot reach" not in err),
        ("dropped-before-answer", dict(drop=True), {},
         lambda err: err.startswith(f"error: cannot reach {url}: ")),
        ("never-answers", dict(delay=5, status=200, body="{}"), {"SKORRA_TEST_REQUEST_TIMEOUT": "0.5"},
         lambda err: err.startswith(f"error: cannot reach {url}: ")),
        # Answers that never end: the client stops reading at the cap instead of waiting for the
        # time limit, which is set far beyond the run's own.
        ("answer-over-32-mib", dict(status=200, endless=(b'{"user":{"name":"', b"a")), NO_LIMIT,
         lambda err: err.startswith("error: ") and "a" * 64 not in err),
        # The envelope fits within the limit; the blanks after it are cut.
        ("refusal-over-32-mib", dict(status=500, endless=(envelope, b" ")), NO_LIMIT,
         lambda err: err == "error: too big\n"),
        ("html-refusal-over-32-mib", dict(status=502, endless=(b"<html>", b"x")), NO_LIMIT,
         lambda err: err == "error: HTTP 502\n"),
    ]


FAULT_NAMES = [f[0] for f in json_faults("")]


@pytest.mark.parametrize("command", sorted(COMMANDS))
@pytest.mark.parametrize("fault", FAULT_NAMES)
def test_json_request_faults(cli, emulator, project, config_guard, command, fault):
    args, stdin, method, path, prompts = COMMANDS[command]
    _, settings, env, err_ok = next(f for f in json_faults(emulator.url) if f[0] == fault)
    emulator.recorder.add_fault(method=method, path=path, times=None, **settings)
    config_guard.start()
    r = cli.run(*args, input=stdin, env=env)
    assert r.code == 1, r
    assert r.out == ""
    assert r.err.startswith(prompts)
    err = r.err[len(prompts):]
    assert err_ok(err), err[:500]
    assert err.count("\n") == 1
    assert emulator.recorder.find(method, path), "the fault was never reached"
    config_guard.check()


def test_partial_fault_sends_a_head_then_breaks_off(emulator, user):
    """The emulator's own fault: a 200 head announcing more than it sends, then a broken
    connection (what the tests above rely on)."""
    import socket

    emulator.recorder.add_fault(method="GET", path="/v1/me", partial=b'{"user":')
    with socket.create_connection(("127.0.0.1", emulator.port), timeout=5) as s:
        s.sendall(b"GET /v1/me HTTP/1.1\r\nHost: x\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 200")
    length = int([line.split(b":")[1] for line in head.split(b"\r\n")
                  if line.lower().startswith(b"content-length")][0])
    assert body == b'{"user":' and length > len(body)


# ---- event streams ----

def runtime_stream(emulator, linked, events):
    """A followed runtime stream with no earlier lines, then the events."""
    key = (linked["service"]["id"], linked["environment"]["id"])
    set_runtime_logs(emulator.state, *key, [])
    emulator.state.family("deploy_runtime_stream")[key] = events


def log_event(line):
    return ("log", json.dumps({"ts": "2026-05-01T10:00:02Z", "instance": "inst-1", "line": line}))


def follow_runtime(emulator, linked):
    runtime_stream(emulator, linked, [log_event("first"), ("sleep", "30"), log_event("never")])
    return ["logs", "-f"], b"10:00:02 first\n"


def follow_deployment(emulator, linked):
    dep = new_deployment(emulator, linked, _build=["first"], _deploy=["never"],
                         _script={"delay": 30})
    return ["logs", "--deployment", dep["id"], "-f"], b"first\n"


@pytest.mark.parametrize("setup", [follow_runtime, follow_deployment])
def test_stream_broken_in_the_middle(cli, emulator, linked, config_guard, setup):
    """The connection breaks while the stream is open: what arrived is printed, then the read
    error ends the command."""
    args, first = setup(emulator, linked)
    proxy = CutProxy(emulator.port)
    config_guard.start()
    env = dict(cli.env, SKORRA_API_URL=proxy.url)
    proc = subprocess.Popen([BINARY, *args], cwd=cli.cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        got = b""
        deadline = time.time() + 10
        while first not in got and time.time() < deadline:
            if select.select([proc.stdout], [], [], 0.2)[0]:
                chunk = proc.stdout.read1(4096)
                if not chunk:
                    break
                got += chunk
        assert got.endswith(first), got
        assert proc.poll() is None
        proxy.cut()
        out, err = proc.communicate(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proxy.close()
    assert proc.returncode == 1
    assert out == b""
    err = err.decode()
    assert err.startswith("error: ") and err.count("\n") == 1, err
    assert "ended unexpectedly" not in err and "cannot reach" not in err
    config_guard.check()


def test_stream_cut_inside_an_event(cli, emulator, linked, config_guard):
    """A break after the opening lines of an event: the open event is never delivered and the
    command fails, where the same stream ending cleanly succeeds."""
    runtime_stream(emulator, linked, [log_event("whole"), ("raw", 'event: log\ndata: {"line":"ha')])
    proxy = CutProxy(emulator.port)
    config_guard.start()
    try:
        clean = cli.run("logs", "-f", env={"SKORRA_API_URL": proxy.url})
        # The same answer again, short of its last bytes (the end of the chunked body).
        proxy.cut_after, proxy.sent = proxy.sent - 3, 0
        r = cli.run("logs", "-f", env={"SKORRA_API_URL": proxy.url})
    finally:
        proxy.close()
    assert (clean.code, clean.out) == (0, "10:00:02 whole\n"), clean
    assert (r.code, r.out) == (1, "10:00:02 whole\n"), r
    assert r.err.startswith("error: ") and r.err.count("\n") == 1
    config_guard.check()


def test_stream_line_over_two_mebibytes(cli, emulator, linked, config_guard):
    runtime_stream(emulator, linked, [log_event("before"),
                                      ("raw", "data: " + "x" * (2 << 20) + "\n\n"),
                                      log_event("after")])
    config_guard.start()
    r = cli.run("logs", "-f")
    assert r.code == 1
    assert r.out.endswith("before\n") and "after" not in r.out
    assert r.err.startswith("error: ") and r.err.count("\n") == 1 and "xxxx" not in r.err
    config_guard.check()


def test_stream_refusal_over_32_mib(cli, emulator, linked, config_guard):
    emulator.recorder.add_fault(method="GET", path=instance_path(linked) + "/logs", status=503,
                                body="<html>" + "x" * BIG, content_type="text/html")
    config_guard.start()
    r = cli.run("logs", "-f")
    assert (r.code, r.out, r.err) == (1, "", "error: HTTP 503\n")
    config_guard.check()


class EndlessDataLines:
    """A server that answers every request with an event stream of data lines that never close
    an event: `limit` bytes of them, then the end of the body (unless the client left first)."""

    def __init__(self, limit):
        self.limit = limit
        self.sent = 0
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.url = "http://127.0.0.1:%d" % self._listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            with conn:
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    request += chunk
                lines = (b"data: " + b"x" * 65536 + b"\n") * 16
                try:
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                 b"Connection: close\r\n\r\n")
                    while self.sent < self.limit:
                        conn.sendall(lines)
                        self.sent += len(lines)
                except OSError:
                    pass

    def close(self):
        self._listener.close()


# Runs a command given after the result file and writes its peak resident memory (KiB) there.
# Started from this small process rather than from the test: a child's peak counts the memory
# of the process it was started from, which a test process can hold plenty of.
PEAK_OF = """import os, signal, sys
pid = os.posix_spawn(sys.argv[2], sys.argv[2:], os.environ)
signal.signal(signal.SIGALRM, lambda *_: os.kill(pid, signal.SIGKILL))
signal.alarm(120)
_, status, usage = os.wait4(pid, 0)
open(sys.argv[1], "w").write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
"""


def test_stream_of_data_lines_without_an_end_stays_bounded(cli, linked, config_guard, tmp_path):
    """A log stream whose event never closes must not gather in memory: past 32 MiB of one
    event's data the command fails, long before the stream would end."""
    server = EndlessDataLines(limit=400 << 20)
    config_guard.start()
    peak = tmp_path / "peak"
    try:
        proc = subprocess.run([sys.executable, "-c", PEAK_OF, str(peak), BINARY, "logs", "-f"],
                              cwd=cli.cwd, env=dict(cli.env, SKORRA_API_URL=server.url),
                              capture_output=True, timeout=180)
    finally:
        server.close()
    assert (proc.returncode, proc.stdout, proc.stderr) == (
        1, b"", b"error: event stream event larger than 32 MiB\n")
    assert server.sent < 200 << 20
    # The event's 32 MiB and the client itself (a sanitized build keeps freed blocks a while),
    # nowhere near the 400 MiB of the stream.
    assert int(peak.read_text()) < 256 << 10, peak.read_text()
    config_guard.check()
