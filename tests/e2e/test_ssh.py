"""ssh / exec: remote commands over the exec WebSocket, with pipes and under a pseudo-terminal."""

import json
import os
import shutil
import ssl
import subprocess
import time

import pytest
from aiohttp import web

from conftest import BINARY
from helpers import drop_service, instance_path
from terminal import is_raw

DEFAULT_CMD = ["/bin/sh", "-c", "command -v bash >/dev/null && exec bash -l || exec sh -l"]
NO_SERVICE = "no service linked; pass --service NAME or link one with `skorra service link NAME`"


def sessions(emulator):
    return emulator.state.family("remote").get("exec_sessions", [])


def exec_path(linked):
    return instance_path(linked) + "/exec"


# ---- pipes ----

def test_runs_the_command_with_the_bearer_token_alone(cli, emulator, linked, user):
    r = cli.run("ssh", "--", "echo", "hello", "world")
    assert (r.code, r.out, r.err) == (0, "hello world\n", "")
    [s] = sessions(emulator)
    assert s["service"] == linked["service"]["id"]
    assert s["environment"] == linked["environment"]["id"]
    assert s["query"] == [("cmd", "echo"), ("cmd", "hello"), ("cmd", "world")]
    headers = {k.lower(): v for k, v in s["headers"].items()}
    assert headers["authorization"] == "Bearer " + user["token"]
    # No subprotocol, no compression, and not the API client's User-Agent.
    for absent in ("sec-websocket-protocol", "sec-websocket-extensions", "user-agent"):
        assert absent not in headers


def test_default_command_and_form_encoded_query(cli, emulator, linked):
    r = cli.run("ssh", "--replica", "web-1 a&b", input="")
    assert r.code == 0, r
    [s] = sessions(emulator)
    assert s["query"] == [("cmd", w) for w in DEFAULT_CMD] + [("replica", "web-1 a&b")]
    assert s["raw_query"] == (
        "cmd=%2Fbin%2Fsh&cmd=-c&cmd=command+-v+bash+%3E%2Fdev%2Fnull+%26%26+exec+bash+-l+%7C%7C"
        "+exec+sh+-l&replica=web-1+a%26b")


def test_exec_alias_and_words_that_look_like_flags(cli, emulator, linked):
    r = cli.run("exec", "--", "echo", "-n", "a=b&c")
    assert (r.code, r.out) == (0, "-n a=b&c\n")
    assert sessions(emulator)[0]["raw_query"] == "cmd=echo&cmd=-n&cmd=a%3Db%26c"


def test_piped_standard_input_travels_in_chunks_then_ends(cli, emulator, linked):
    payload = os.urandom(100_000)
    r = cli.run("ssh", "--", "cat", input=payload)
    assert r.code == 0, r.err
    assert r.out_bytes == payload
    received = sessions(emulator)[0]["received"]
    assert received[-1] == b"\x02"
    data = received[:-1]
    assert all(m[:1] == b"\x00" and 1 < len(m) <= 32769 for m in data)
    assert b"".join(m[1:] for m in data) == payload
    # Piped input is no terminal: no window size, no "tty".
    assert not any(m[:1] == b"\x01" for m in received)
    assert all(k != "tty" for k, _ in sessions(emulator)[0]["query"])


def test_non_blocking_standard_input_waits_for_its_data(cli, emulator, linked):
    # A parent may hand over its input in non-blocking mode: "nothing yet" is not its end.
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    proc = subprocess.Popen([BINARY, "ssh", "--", "cat"], stdin=read_end, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=cli.env, cwd=str(cli.cwd))
    os.close(read_end)
    time.sleep(0.5)
    os.write(write_end, b"late\n")
    os.close(write_end)
    out, err = proc.communicate(timeout=30)
    assert (proc.returncode, out, err) == (0, b"late\n", b"")
    assert sessions(emulator)[0]["received"] == [b"\x00late\n", b"\x02"]


def test_empty_standard_input_sends_only_the_end(cli, emulator, linked):
    r = cli.run("ssh", "--", "count", input=b"")
    assert (r.code, r.out.split()[0]) == (0, "0")
    assert sessions(emulator)[0]["received"] == [b"\x02"]


@pytest.mark.parametrize("words, code, out, err", [
    (["exit", "3"], 3, "", ""),
    (["exit", "4", "0"], 0, "", ""),                      # the last report wins
    (["fail", "0", "boom"], 1, "", "error: boom\n"),       # an error with code 0 counts as 1
    (["fail", "2", "bad", "thing"], 2, "", "error: bad thing\n"),
    (["close", "1000"], 0, "", ""),                         # a normal close without a report
    (["stderr", "oops"], 0, "", "oops\n"),
    (["raw", "01", "-", "09ff", "0168690a"], 0, "hi\n", ""),  # empty payload, empty and unknown kinds
    (["text", "0168690a"], 0, "hi\n", ""),                  # a text message is read by its first byte
    (["exit", "256"], 1, "", ""),                           # never success for a non-zero code
    (["closedrop", "1000", "7"], 7, "", ""),                # a close frame counts though the link drops
])
def test_exit_reports_and_normal_close(cli, emulator, linked, words, code, out, err):
    r = cli.run("ssh", "--", *words, input="")
    assert (r.code, r.out, r.err) == (code, out, err)


@pytest.mark.parametrize("words, out, fragment", [
    (["close", "1001", "5"], "", "1001"),     # the report's code is dropped
    (["close", "4000"], "", "4000"),
    (["drop"], "bye\n", ""),                   # no close frame at all
])
def test_abnormal_end_is_a_failure(cli, emulator, linked, words, out, fragment):
    r = cli.run("ssh", "--", *words, input="")
    assert (r.code, r.out) == (1, out)
    assert r.err.startswith("error: websocket") and r.err.count("\n") == 1
    assert fragment in r.err


def test_read_limit_is_four_mebibytes(cli, emulator, linked):
    r = cli.run("ssh", "--", "big", str(4 * 1024 * 1024), input="")
    assert (r.code, len(r.out_bytes)) == (0, 4 * 1024 * 1024 - 1)
    r = cli.run("ssh", "--", "big", str(4 * 1024 * 1024 + 1), input="")
    assert (r.code, r.out_bytes) == (1, b"")
    assert r.err.startswith("error: websocket")


# ---- refused handshakes and other failures ----

def test_refusal_with_envelope_is_the_platform_message(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path=exec_path(linked), status=403,
                                envelope={"code": "forbidden", "message": "exec is disabled",
                                          "fields": {"replica": "unknown"}})
    r = cli.run("ssh", "--", "echo", "x")
    # The field messages are not read for a WebSocket refusal.
    assert (r.code, r.out, r.err) == (1, "", "error: exec is disabled\n")


@pytest.mark.parametrize("status, body", [
    (401, ""),
    (500, "<html>oops</html>"),
    (403, json.dumps({"error": {"code": "forbidden", "message": ""}})),
])
def test_refusal_without_usable_envelope_is_the_websocket_error(cli, emulator, linked, status, body):
    emulator.recorder.add_fault(method="GET", path=exec_path(linked), status=status, body=body)
    r = cli.run("ssh", "--", "echo", "x")
    assert r.code == 1
    assert r.err == f"error: websocket: handshake refused with HTTP status {status}\n"
    assert "not logged in" not in r.err


def test_without_a_token_the_header_is_still_sent(cli, emulator, linked):
    cfg = cli.config()
    cfg["token"] = ""
    cli.write_config(cfg)
    r = cli.run("ssh", "--", "echo", "x")
    assert r.code == 1 and "401" in r.err
    [req] = emulator.recorder.find("GET", exec_path(linked))
    # "Bearer " with nothing after it (the server trims the trailing blank).
    assert req["headers"]["Authorization"].strip() == "Bearer"


def test_unreachable_platform(cli, linked):
    r = cli.run("ssh", "--", "echo", "x", env={"SKORRA_API_URL": "http://127.0.0.1:9"})
    assert r.code == 1
    assert r.err.startswith("error: websocket: connect 127.0.0.1:9: ")
    assert "cannot reach" not in r.err


def test_service_flag_and_missing_service(cli, emulator, linked):
    db = emulator.state.create_service(linked["project"], "Postgres DB", slug="db")
    r = cli.run("ssh", "-s", "postgres db", "--", "echo", "x")
    assert r.code == 0, r
    assert sessions(emulator)[0]["service"] == db["id"]

    r = cli.run("ssh", "--service", "nope", "--", "echo", "x")
    assert (r.code, r.err) == (1, 'error: service "nope" not found in shop\n')

    drop_service(cli)
    before = len(emulator.recorder.requests)
    r = cli.run("ssh", "--", "echo", "x")
    assert (r.code, r.err) == (1, f"error: {NO_SERVICE}\n")
    assert len(emulator.recorder.requests) == before


# ---- under a pseudo-terminal ----

def test_terminal_session_raw_mode_and_window_sizes(emulator, linked, terminal):
    run = terminal("ssh", "--", "winsize", cols=100, rows=30)
    run.wait_for(b"size 100x30")
    assert is_raw(run.mode())
    run.resize(120, 40)
    run.wait_for(b"size 120x40")
    run.type(b"q")
    assert run.finish() == 0
    assert run.mode() == run.before
    s = sessions(emulator)[0]
    assert s["query"] == [("cmd", "winsize"), ("tty", "1")]
    sizes = [json.loads(m[1:]) for m in s["received"] if m[:1] == b"\x01"]
    assert list(sizes[0].keys()) == ["cols", "rows"]
    assert sizes[0] == {"cols": 100, "rows": 30} and sizes[-1] == {"cols": 120, "rows": 40}
    # The size message is compact JSON.
    assert [m for m in s["received"] if m[:1] == b"\x01"][0] == b'\x01{"cols":100,"rows":30}'


def test_terminal_default_shell_gets_every_key(emulator, linked, terminal):
    run = terminal("ssh")
    run.wait_for(b"$ ")
    # Raw mode: the interrupt key is a byte for the remote program, not a signal.
    run.type(b"ls\x03\r")
    run.wait_for(b"ls\x03\r")
    run.type(b"\x04")
    assert run.finish() == 0
    assert run.mode() == run.before
    s = sessions(emulator)[0]
    assert s["query"] == [("cmd", w) for w in DEFAULT_CMD] + [("tty", "1")]


def test_terminal_exit_report_with_error_restores_before_ending(emulator, linked, terminal):
    run = terminal("ssh", "--", "fail", "2", "bad")
    assert run.finish() == 2
    assert b"\r\nerror: bad" in bytes(run.output)
    assert run.mode() == run.before


def test_terminal_exit_status_passes_on_after_restoring(emulator, linked, terminal):
    run = terminal("ssh", "--", "exit", "3")
    assert run.finish() == 3
    assert run.mode() == run.before
    assert b"error" not in bytes(run.output)


def test_no_tty_flag_leaves_the_terminal_alone(emulator, linked, terminal):
    run = terminal("ssh", "-T", "--", "cat")
    run.type(b"hi\n")
    # The terminal still echoes the line itself, then the remote echo follows.
    run.wait_for(b"hi\r\nhi\r\n")
    assert run.mode() == run.before
    run.type(b"\x04")
    assert run.finish() == 0
    s = sessions(emulator)[0]
    assert s["query"] == [("cmd", "cat")]
    assert s["received"] == [b"\x00hi\n", b"\x02"]


def test_terminal_input_with_redirected_output_sends_no_size(emulator, linked, terminal, tmp_path):
    out = open(tmp_path / "out.txt", "wb")
    run = terminal("ssh", "--", "sleep", "0.3", stdout=out)
    assert run.finish() == 0
    out.close()
    s = sessions(emulator)[0]
    assert ("tty", "1") in s["query"]
    assert not any(m[:1] == b"\x01" for m in s["received"])
    assert run.mode() == run.before


# ---- wss ----

def make_certificates(tmp_path):
    if not shutil.which("openssl"):
        pytest.skip("openssl is not installed")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *a: subprocess.run(["openssl", *a], cwd=tmp_path, check=True, capture_output=True)
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA")
    run("req", *ec, "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=localhost")
    (tmp_path / "san.ext").write_text("subjectAltName=DNS:localhost\n")
    run("x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "srv.pem", "-days", "2", "-extfile", "san.ext")
    return tmp_path / "ca.pem", tmp_path / "srv.pem", tmp_path / "srv.key"


@pytest.fixture
def tls_port(emulator, tmp_path):
    """The emulator's app also served over TLS with a certificate for "localhost"; the names the
    client asked for (SNI) are collected."""
    ca, cert, key = make_certificates(tmp_path)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    names = []
    ctx.sni_callback = lambda sock, name, _ctx: names.append(name)

    async def start():
        site = web.TCPSite(emulator._runner, "127.0.0.1", 0, ssl_context=ctx)
        await site.start()
        return site._server.sockets[0].getsockname()[1]

    port = emulator.call(start)
    return port, ca, names


def test_wss_verifies_the_certificate_and_sends_the_server_name(cli, linked, tls_port):
    port, ca, names = tls_port
    r = cli.run("ssh", "--", "echo", "secure", input="",
                env={"SKORRA_API_URL": f"https://localhost:{port}", "SSL_CERT_FILE": str(ca)})
    assert (r.code, r.out, r.err) == (0, "secure\n", "")
    assert names == ["localhost"]


def test_wss_refuses_an_unknown_issuer(cli, linked, tls_port):
    port, _, _ = tls_port
    r = cli.run("ssh", "--", "echo", "x", input="",
                env={"SKORRA_API_URL": f"https://localhost:{port}"})
    assert r.code == 1
    assert r.err.startswith("error: websocket: TLS handshake with localhost: ")
    assert "certificate verify failed" in r.err


def test_wss_refuses_a_certificate_for_another_name(cli, linked, tls_port):
    port, ca, _ = tls_port
    r = cli.run("ssh", "--", "echo", "x", input="",
                env={"SKORRA_API_URL": f"https://127.0.0.1:{port}", "SSL_CERT_FILE": str(ca)})
    assert r.code == 1
    assert r.err.startswith("error: websocket: TLS handshake with 127.0.0.1: ")
