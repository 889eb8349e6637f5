"""tcp-proxy add/list/rm, and "open" with the first serving domain of the linked service."""

import time

import pytest

from helpers import drop_service, fake_opener, instance_path, wait_for_lines
from routes import domains as domain_routes
from routes import tcp_proxy as proxy_routes


def proxies_path(linked):
    return instance_path(linked) + "/tcp-proxies"


def add_proxy(emulator, linked, target_port, **fields):
    return proxy_routes.add_proxy(emulator.state, linked["project"], linked["service"],
                                  linked["environment"], target_port, **fields)


def test_add_prints_public_address(cli, emulator, linked):
    r = cli.run("tcp-proxy", "add", "5432", "--json")  # no JSON form: the line all the same
    assert r.code == 0, r
    [stored] = emulator.state.family("tcp_proxies").values()
    assert r.out == f"tcp.skorra.app:{stored['public_port']} \u2192 container port 5432\n"
    assert emulator.recorder.find("POST", proxies_path(linked))[-1]["body"] == b'{"target_port":5432}'


@pytest.mark.parametrize("port", ["+80", "080", "+0080"])
def test_add_accepts_sign_and_leading_zeros(cli, emulator, linked, port):
    r = cli.run("tcp-proxy", "add", port)
    assert r.code == 0, r
    assert r.out.endswith(" \u2192 container port 80\n")
    assert emulator.recorder.find("POST", proxies_path(linked))[-1]["json"] == {"target_port": 80}


def test_add_prints_the_typed_port_not_the_answers(cli, emulator, linked):
    emulator.recorder.add_fault(method="POST", path=proxies_path(linked), status=201,
                                body='{"host":"h.example","public_port":7,"target_port":999,"id":5}')
    r = cli.run("tcp-proxy", "add", "25565")
    assert (r.code, r.out) == (0, "h.example:7 \u2192 container port 25565\n")


@pytest.mark.parametrize("port", ["80a", " 80", "80 ", "", "8 0", "0x50", "1e3", "+", "-", "80.0",
                                  "9223372036854775808", "-9223372036854775809", "\u0668\u0660"])
def test_add_refuses_what_is_not_a_number(cli, emulator, linked, port):
    r = cli.run("tcp-proxy", "add", "--", port)
    assert (r.code, r.out, r.err) == (1, "", "error: PORT must be a number\n")
    assert emulator.recorder.find("POST") == []


@pytest.mark.parametrize("port, sent", [("0", 0), ("-1", -1), ("65536", 65536),
                                        ("9223372036854775807", 9223372036854775807),
                                        ("-9223372036854775808", -9223372036854775808)])
def test_add_sends_any_number_unchanged(cli, emulator, linked, port, sent):
    r = cli.run("tcp-proxy", "add", "--", port)
    req = emulator.recorder.find("POST", proxies_path(linked))[-1]
    assert req["body"] == b'{"target_port":%d}' % sent
    assert (r.code, r.err) == (1, "error: target_port must be between 1 and 65535\n")


def test_list_table_and_json(cli, emulator, linked):
    add_proxy(emulator, linked, 5432, id="tcp_aaaaaaaa", public_port=30001)
    add_proxy(emulator, linked, 25565, id="tcp_bbbbbbbb", host="game.skorra.app", public_port=41000)
    r = cli.run("tcp-proxy", "list")
    assert r.code == 0, r
    assert r.out == (
        "ID            PUBLIC ADDRESS         CONTAINER PORT\n"
        "tcp_aaaaaaaa  tcp.skorra.app:30001   5432\n"
        "tcp_bbbbbbbb  game.skorra.app:41000  25565\n"
    )
    r = cli.run("tcp-proxy", "list", "--json")
    assert r.json() == [
        {"id": "tcp_aaaaaaaa", "host": "tcp.skorra.app", "public_port": 30001, "target_port": 5432},
        {"id": "tcp_bbbbbbbb", "host": "game.skorra.app", "public_port": 41000, "target_port": 25565},
    ]


def test_list_empty_and_without_data(cli, emulator, linked):
    assert cli.run("tcp-proxy", "list").out == "ID  PUBLIC ADDRESS  CONTAINER PORT\n"
    assert cli.run("tcp-proxy", "list", "--json").out == "[]\n"
    emulator.recorder.add_fault(method="GET", path=proxies_path(linked), status=200, body='{"other":1}')
    assert cli.run("tcp-proxy", "list", "--json").out == "null\n"


def test_rm_is_silent_and_needs_no_link(cli, emulator, linked):
    p = add_proxy(emulator, linked, 5432)
    elsewhere = cli.cwd.parent / "elsewhere"
    elsewhere.mkdir()
    r = cli.run("tcp-proxy", "rm", p["id"], cwd=elsewhere)
    assert (r.code, r.out, r.err) == (0, "", "")
    assert emulator.state.family("tcp_proxies") == {}
    r = cli.run("tcp-proxy", "rm", p["id"])
    assert (r.code, r.err) == (1, "error: tcp proxy not found\n")


@pytest.mark.parametrize("args", [["tcp-proxy", "add", "80"], ["tcp-proxy", "add", "x"],
                                  ["tcp-proxy", "list"], ["open"]])
def test_commands_need_a_linked_service(cli, emulator, linked, args):
    drop_service(cli)
    emulator.recorder.clear()
    r = cli.run(*args)
    assert (r.code, r.err) == (1, "error: no service linked; run `skorra service link NAME`\n")
    assert emulator.recorder.requests == []


# ---- open ----

def add_domain(emulator, linked, name, status):
    return domain_routes.add_domain(emulator.state, linked["project"], linked["service"],
                                    linked["environment"], name, status=status)


def test_open_takes_the_first_serving_domain(cli, emulator, linked, tmp_path):
    add_domain(emulator, linked, "failed.example.com", "failed")
    add_domain(emulator, linked, "caps.example.com", "Active")
    add_domain(emulator, linked, "spaced.example.com", "active ")
    add_domain(emulator, linked, "cert.example.com", "pending_certificate")
    add_domain(emulator, linked, "live.example.com", "active")
    env, log = fake_opener(tmp_path)
    r = cli.run("open", "stray", "words", env={**env, "SKORRA_NO_BROWSER": ""})
    assert (r.code, r.out, r.err) == (0, "https://cert.example.com\n", "")
    assert wait_for_lines(log, 1) == ["https://cert.example.com"]


def test_open_prints_the_address_when_the_opener_is_off(cli, emulator, linked, tmp_path):
    add_domain(emulator, linked, "live.example.com", "active")
    env, log = fake_opener(tmp_path)
    r = cli.run("open", env={**env, "SKORRA_NO_BROWSER": "1"})
    assert (r.code, r.out) == (0, "https://live.example.com\n")
    time.sleep(0.3)
    assert not log.exists()


@pytest.mark.parametrize("statuses", [[], ["pending_dns", "failed", "ACTIVE"]])
def test_open_without_serving_domain(cli, emulator, linked, statuses):
    for i, status in enumerate(statuses):
        add_domain(emulator, linked, f"d{i}.example.com", status)
    r = cli.run("open")
    assert (r.code, r.out) == (1, "")
    assert r.err == "error: the service has no public domain; add one with `skorra domain`\n"
