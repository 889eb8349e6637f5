"""The API client as every command uses it: URL, headers, errors and limits, seen through
"whoami" (GET /v1/me) against the emulator's scripted faults."""

import re
import socket
import threading

import pytest

from emulator import Emulator


def test_request_line_and_headers(cli, emulator, user):
    cli.env["SKORRA_API_URL"] = emulator.url + "///"
    r = cli.run("whoami")
    assert r.code == 0, r
    req = emulator.recorder.find("GET", "/v1/me")[-1]
    assert req["raw_path"] == "/v1/me"
    assert req["headers"]["Authorization"] == "Bearer " + user["token"]
    assert re.fullmatch(r"skorra-cli/\d{14}", req["headers"]["User-Agent"])
    assert "Content-Type" not in req["headers"]


def test_json_body_headers_in_order(cli, emulator, user):
    cli.run("verify", "abc")
    req = emulator.recorder.find("POST", "/v1/auth/verify-email")[-1]
    names = [k for k, _ in req["header_list"] if k in ("Content-Type", "Authorization", "User-Agent")]
    assert names == ["Content-Type", "Authorization", "User-Agent"]
    assert req["headers"]["Content-Type"] == "application/json"
    assert req["body"] == b'{"token":"abc"}'


def test_environment_token_wins_and_no_token_sends_none(cli, emulator, user):
    cli.run("whoami", env={"SKORRA_TOKEN": "from-env"})
    assert emulator.recorder.requests[-1]["headers"]["Authorization"] == "Bearer from-env"
    cfg = cli.config()
    cfg["token"] = ""
    cli.write_config(cfg)
    cli.run("whoami", env={"SKORRA_TOKEN": ""})
    assert "Authorization" not in emulator.recorder.requests[-1]["headers"]


@pytest.mark.parametrize(
    "status, body, expected",
    [
        (500, "<html>oops</html>", "error: HTTP 500\n"),
        (401, "", "error: not logged in; run `skorra login`\n"),
        (401, '{"error":{"message":"token expired"}}', "error: token expired\n"),
        (404, '{"error":{"code":"nf","message":"gone","status":200}}', "error: gone\n"),
        (422, '{"error":{"message":"","fields":{"a":"x","b":"y"}}}', "error: \n  a: x\n  b: y\n"),
        (422, '{"error":{"message":"invalid","fields":{"name":"taken"}}}', "error: invalid\n  name: taken\n"),
    ],
)
def test_refused_requests(cli, emulator, user, status, body, expected):
    emulator.recorder.add_fault(method="GET", path="/v1/me", status=status, body=body)
    r = cli.run("whoami")
    assert r.code == 1
    assert r.err == expected
    assert r.out == ""


@pytest.mark.parametrize("url", ["http://127.0.0.1:9/", "https://127.0.0.1:9"])
def test_unreachable_platform(cli, url):
    r = cli.run("whoami", env={"SKORRA_API_URL": url})
    assert r.code == 1
    assert r.err.startswith(f"error: cannot reach {url.rstrip('/')}: ")


# Base URLs that are no http or https URL with a host: no request can be made from them, so none is
# sent, and no scheme is guessed. "{addr}" stands for the emulator's "127.0.0.1:PORT".
BAD_BASES = [
    ("{addr}", "missing scheme"),
    ("localhost:{port}", 'unsupported scheme "localhost"'),
    ("http:/{addr}", "missing host"),
    ("http:{addr}", "missing host"),
    ("http:///{addr}", "missing host"),
    ("http://:{port}", "missing host"),
    ("ftp://{addr}", 'unsupported scheme "ftp"'),
    ("file:///{addr}", 'unsupported scheme "file"'),
]


def bad_base(emulator, template):
    addr = emulator.url.removeprefix("http://")
    return template.format(addr=addr, port=addr.rsplit(":", 1)[1])


@pytest.mark.parametrize("template, why", BAD_BASES)
def test_base_url_that_makes_no_request_is_refused(cli, emulator, user, template, why):
    base = bad_base(emulator, template)
    r = cli.run("whoami", env={"SKORRA_API_URL": base + "/"})
    assert (r.code, r.out) == (1, ""), (base, r)
    assert r.err == f'error: parse "{base}/v1/me": {why}\n', base
    assert emulator.recorder.requests == [], base


@pytest.mark.parametrize("template, why", BAD_BASES)
def test_event_streams_and_websockets_refuse_the_same_bases(cli, emulator, linked, template, why):
    base = bad_base(emulator, template)
    r = cli.run("logs", "--follow", env={"SKORRA_API_URL": base})
    assert (r.code, r.out) == (1, ""), (base, r)
    assert r.err.startswith(f'error: parse "{base}/v1/') and r.err.endswith(f'": {why}\n'), (base, r)
    r = cli.run("ssh", "--", "echo", "x", env={"SKORRA_API_URL": base}, timeout=20)
    assert (r.code, r.out) == (1, ""), (base, r)
    assert r.err.startswith("error: websocket: invalid URL "), (base, r)
    assert emulator.recorder.requests == [], base


def test_scheme_letter_case_does_not_matter(cli, emulator, user):
    r = cli.run("whoami", env={"SKORRA_API_URL": emulator.url.replace("http://", "HTTP://")})
    assert r.code == 0, r
    assert emulator.recorder.find("GET", "/v1/me")


def test_answer_that_never_comes(cli, emulator, user):
    emulator.recorder.add_fault(method="GET", path="/v1/me", delay=5, status=200, body="{}")
    r = cli.run("whoami", env={"SKORRA_TEST_REQUEST_TIMEOUT": "0.5"})
    assert r.code == 1
    assert r.err.startswith(f"error: cannot reach {emulator.url}: ")


def test_connection_dropped_before_answer(cli, emulator, user):
    emulator.recorder.add_fault(method="GET", path="/v1/me", drop=True)
    r = cli.run("whoami")
    assert r.code == 1
    assert r.err.startswith(f"error: cannot reach {emulator.url}: ")


@pytest.mark.parametrize("location", ["http://127.0.0.1:9/v1/me", "ftp://127.0.0.1:9/v1/me"])
def test_redirect_that_cannot_be_followed_reaches_nothing(cli, emulator, user, location):
    emulator.recorder.add_fault(method="GET", path="/v1/me", status=307, body="",
                                headers={"Location": location})
    r = cli.run("whoami")
    assert r.code == 1
    assert r.err.startswith(f"error: cannot reach {emulator.url}: ")


def test_answer_cut_at_32_mib_fails_to_decode(cli, emulator, user):
    big = '{"user":{"name":"' + "a" * (33 << 20) + '","email":"x"}}'
    emulator.recorder.add_fault(method="GET", path="/v1/me", status=200, body=big)
    r = cli.run("whoami")
    assert r.code == 1
    assert r.err.startswith("error: ")
    assert "a" * 100 not in r.err


def test_endless_answer_is_cut_without_waiting_for_its_end(cli, user):
    # A server that never stops sending: the client reads its first 32 MiB and stops there,
    # long before the time limit.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)

    def serve():
        conn, _ = listener.accept()
        with conn:
            conn.recv(65536)
            conn.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                         b"Connection: close\r\n\r\n")
            chunk = b"x" * 65536
            try:
                while True:
                    conn.sendall(chunk)
            except OSError:
                pass

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        url = "http://127.0.0.1:%d" % listener.getsockname()[1]
        r = cli.run("whoami", env={"SKORRA_API_URL": url, "SKORRA_TEST_REQUEST_TIMEOUT": "10"})
        assert r.code == 1
        assert r.err == "error: HTTP 500\n"
    finally:
        listener.close()
        thread.join(5)


def test_redirect_to_another_host_drops_the_token(cli, emulator, user):
    other = Emulator().start()
    try:
        other_user, _ = other.state.sign_up("x@example.com")
        emulator.recorder.add_fault(method="GET", path="/v1/me", status=307, body="",
                                    headers={"Location": other.url + "/v1/me"})
        cli.run("whoami")
        req = other.recorder.find("GET", "/v1/me")[-1]
        assert "Authorization" not in req["headers"]
    finally:
        other.stop()
