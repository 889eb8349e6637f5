"""webhook list/add/enable/disable/remove/test/deliveries, and references by identifier prefix."""

import hashlib
import hmac
import json
import threading
from http.server import BaseHTTPRequestHandler, HTTPServer

import pytest

from routes import observe

VERIFY_LINE = 'Verify X-Skorra-Signature: sha256=hex(HMAC-SHA256(secret, X-Skorra-Timestamp + "." + body))'


def hooks_path(linked):
    return f"/v1/projects/{linked['project']['id']}/webhooks"


def add(emulator, linked, url="https://hooks.example.com/a", **fields):
    return observe.add_webhook(emulator.state, linked["project"], url, **fields)


def test_verify_line_is_91_characters():
    assert len(VERIFY_LINE) == 91


def test_add_prints_secret_once_and_the_verification_rule(cli, emulator, linked):
    r = cli.run("webhook", "add", "https://hooks.example.com/deploys")
    assert r.code == 0, r
    [stored] = emulator.state.family("webhooks").values()
    assert r.out == (f"Webhook {stored['id'][:8]} added.\n"
                     f"Signing secret (shown once): {stored['secret']}\n"
                     f"{VERIFY_LINE}\n")
    [req] = emulator.recorder.find("POST", hooks_path(linked))
    assert req["body"] == b'{"events":null,"url":"https://hooks.example.com/deploys"}'
    # The secret is not kept anywhere on the client side.
    assert stored["secret"] not in json.dumps(cli.config())
    # Listing never shows it again.
    r = cli.run("webhooks", "list", "--json")
    assert r.json()[0]["secret"] == ""


@pytest.mark.parametrize("flags, events", [
    (["--events", ""], []),
    (["--events", "deployment.failed,service.crashed"], ["deployment.failed", "service.crashed"]),
    (["--events", "a,b", "--events", "a,b"], ["a", "b", "a", "b"]),
])
def test_add_events_flag(cli, emulator, linked, flags, events):
    r = cli.run("webhook", "add", "https://hooks.example.com/x", *flags)
    assert r.code == 0, r
    req = emulator.recorder.find("POST", hooks_path(linked))[-1]
    assert req["json"] == {"events": events, "url": "https://hooks.example.com/x"}


def test_add_json_prints_the_record_with_its_secret(cli, emulator, linked):
    r = cli.run("webhook", "add", "https://hooks.example.com/x", "--json")
    assert r.code == 0, r
    data = r.json()
    assert list(data) == ["id", "url", "events", "enabled", "last_status", "last_error",
                          "last_delivery_at", "secret"]
    assert data["secret"].startswith("whsec_") and data["events"] is None and data["enabled"] is True


def test_add_refused_prints_nothing(cli, emulator, linked):
    r = cli.run("webhook", "add", "ftp://example.com")
    assert (r.code, r.out) == (1, "")
    assert r.err == "error: validation failed\n  url: must be an http or https URL\n"


def test_list_table(cli, emulator, linked):
    add(emulator, linked, "https://a.example.com", id="wh_aaaaaaaa1111", last_status=0, last_error="boom")
    add(emulator, linked, "https://b.example.com", id="wh_bbbbbbbb2222", events=["deployment.failed", "x"],
        enabled=False, last_error="timeout")
    add(emulator, linked, "https://c.example.com", id="wh_cccccccc3333", events=[])
    r = cli.run("webhook", "list")
    assert r.code == 0, r
    assert r.out == (
        "ID        URL                    EVENTS               ENABLED  LAST\n"
        "wh_aaaaa  https://a.example.com  all                  true     0\n"
        "wh_bbbbb  https://b.example.com  deployment.failed,x  false    error\n"
        "wh_ccccc  https://c.example.com  all                  true     -\n"
    )


def test_list_empty(cli, emulator, linked):
    r = cli.run("webhook", "list")
    assert (r.code, r.out) == (0, "ID  URL  EVENTS  ENABLED  LAST\n")
    r = cli.run("webhook", "list", "--json")
    assert (r.code, r.out) == (0, "[]\n")


@pytest.mark.parametrize("verb, enabled", [("enable", True), ("disable", False)])
def test_enable_disable_by_prefix(cli, emulator, linked, verb, enabled):
    hook = add(emulator, linked, id="wh_1234567890", enabled=not enabled)
    r = cli.run("webhook", verb, "wh_123", "--json")
    assert (r.code, r.out, r.err) == (0, "", "")
    [req] = emulator.recorder.find("PATCH", hooks_path(linked) + "/wh_1234567890")
    assert req["body"] == json.dumps({"enabled": enabled}, separators=(",", ":")).encode()
    assert hook["enabled"] is enabled


def test_short_reference_needs_the_whole_identifier(cli, emulator, linked):
    add(emulator, linked, id="abcdef12xyz")
    add(emulator, linked, id="abcde")
    r = cli.run("webhook", "remove", "abcd")
    assert (r.code, r.err) == (1, 'error: no webhook "abcd" (see `skorra webhook list`)\n')
    assert emulator.recorder.find("DELETE") == []
    r = cli.run("webhook", "remove", "abcde")
    assert r.code == 0, r
    assert list(emulator.state.family("webhooks")) == ["abcdef12xyz"]


def test_earlier_prefix_match_beats_later_exact_match(cli, emulator, linked):
    add(emulator, linked, id="abcdef12xyz")
    add(emulator, linked, id="abcdef")
    r = cli.run("webhook", "disable", "abcdef")
    assert r.code == 0, r
    assert [q["path"] for q in emulator.recorder.find("PATCH")] == [hooks_path(linked) + "/abcdef12xyz"]


def test_reference_is_quoted_in_the_message(cli, emulator, linked):
    r = cli.run("webhook", "test", 'we"ird')
    assert (r.code, r.err) == (1, 'error: no webhook "we\\"ird" (see `skorra webhook list`)\n')


def test_identifier_is_one_path_segment(cli, emulator, linked):
    # An identifier that looks like a path never reaches another resource.
    add(emulator, linked, id="../../x/y")
    r = cli.run("webhook", "remove", "../../x/y")
    assert r.code == 0, r
    [req] = emulator.recorder.find("DELETE")
    assert req["raw_path"] == hooks_path(linked) + "/..%2F..%2Fx%2Fy"
    assert emulator.state.family("webhooks") == {}


@pytest.mark.parametrize("args", [["remove"], ["test", "a", "b"], ["enable"]])
def test_argument_count(cli, emulator, linked, args):
    r = cli.run("webhook", *args)
    assert r.code == 1 and "arg(s)" in r.err
    assert emulator.recorder.find() == []


class Receiver(BaseHTTPRequestHandler):
    received = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        Receiver.received.append((dict(self.headers), body))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


@pytest.fixture
def receiver():
    Receiver.received = []
    server = HTTPServer(("127.0.0.1", 0), Receiver)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}/hook", Receiver.received
    server.shutdown()


def test_test_event_is_signed_as_the_add_output_says(cli, emulator, linked, receiver):
    url, received = receiver
    r = cli.run("webhook", "add", url)
    assert r.code == 0, r
    secret = r.out.split("\n")[1].removeprefix("Signing secret (shown once): ")
    short = r.out.split("\n")[0].split()[1]
    r = cli.run("webhook", "test", short, "--json")
    assert (r.code, r.out) == (0, f"Test event queued. Check `skorra webhook deliveries {short}`.\n")
    [(headers, body)] = received
    expected = hmac.new(secret.encode(), headers["X-Skorra-Timestamp"].encode() + b"." + body,
                        hashlib.sha256).hexdigest()
    assert headers["X-Skorra-Signature"] == "sha256=" + expected
    r = cli.run("webhook", "deliveries", short)
    assert r.code == 0, r
    header, row = r.out.splitlines()
    assert header.split() == ["TIME", "EVENT", "STATUS", "DURATION", "ERROR"]
    assert row.split()[3:5] == ["test", "204"] and row.split()[5].endswith("ms")


def test_deliveries_table_in_local_time(cli, emulator, linked):
    hook = add(emulator, linked, id="wh_0123456789")
    observe.add_delivery(hook, "deployment.failed", 500, "receiver answered 500", 87, "2026-01-02T03:04:05Z")
    observe.add_delivery(hook, "service.crashed", None, "connection refused", 3, "2026-10-05T23:59:59.5+02:00")
    r = cli.run("webhook", "deliveries", "wh_0123")
    assert r.code == 0, r
    assert r.out == (
        "TIME            EVENT              STATUS  DURATION  ERROR\n"
        "Oct 5 21:59:59  service.crashed    -       3ms       connection refused\n"
        "Jan 2 03:04:05  deployment.failed  500     87ms      receiver answered 500\n"
    )
    r = cli.run("webhook", "deliveries", "wh_0123", env={"TZ": "Asia/Tokyo"})
    assert r.out.splitlines()[1].startswith("Oct 6 06:59:59 ")
    r = cli.run("webhook", "deliveries", "wh_0123", "--json")
    assert r.json()[0] == {"event": "service.crashed", "status_code": None, "error": "connection refused",
                           "duration_ms": 3, "created_at": "2026-10-05T23:59:59.5+02:00"}


def test_needs_a_link(cli, emulator, user):
    r = cli.run("webhook", "list")
    assert r.code == 1 and r.err.startswith("error: ")
    assert emulator.recorder.find() == []


def test_group_without_subcommand_prints_help(cli, emulator, linked):
    r = cli.run("webhooks")
    assert r.code == 0
    for name in ("list", "add", "enable", "disable", "remove", "test", "deliveries"):
        assert f"  {name} " in r.out
