"""domain add/list/show/verify/rm and the DNS records a custom domain needs."""

import json

import pytest

from helpers import drop_service, instance_path, ordered
from routes import domains as domain_routes

RECORDS = [
    {"type": "CNAME", "name": "shop.example.com", "value": "web.edge.skorra.app", "purpose": "routing"},
    {"type": "TXT", "name": "_skorra-challenge.shop.example.com", "value": "v=1", "purpose": "ownership"},
]
DNS_BLOCK = (
    "\n"
    "Add these DNS records at your DNS provider:\n"
    "TYPE   NAME                                VALUE                WHY\n"
    "CNAME  shop.example.com                    web.edge.skorra.app  routing\n"
    "TXT    _skorra-challenge.shop.example.com  v=1                  ownership\n"
    "\n"
)


def add(emulator, linked, **fields):
    return domain_routes.add_domain(emulator.state, linked["project"], linked["service"],
                                    linked["environment"], **fields)


def test_add_custom_domain_prints_address_and_records(cli, emulator, linked):
    r = cli.run("domain", "add", "shop.example.com", "--port", "3000")
    assert r.code == 0, r
    req = emulator.recorder.find("POST", instance_path(linked) + "/domains")[-1]
    assert req["body"] == b'{"domain":"shop.example.com","target_port":3000}'
    [stored] = emulator.state.family("domains").values()
    lines = r.out.split("\n")
    assert lines[0] == "https://shop.example.com (pending_dns)"
    assert lines[1:3] == ["", "Add these DNS records at your DNS provider:"]
    assert lines[3].split() == ["TYPE", "NAME", "VALUE", "WHY"]
    assert [l.split()[0] for l in lines[4:6]] == ["CNAME", "TXT"]
    assert lines[6:] == ["", f"Skorra checks DNS automatically; `skorra domain verify {stored['id']}` checks right away.", ""]
    assert stored["target_port"] == 3000


@pytest.mark.parametrize(
    "args, body",
    [
        ([], b"{}"),
        (["--port", "0"], b"{}"),
        (["--port", "-5"], b"{}"),
        (["--port", "8080"], b'{"target_port":8080}'),
    ],
)
def test_add_generated_domain_body(cli, emulator, linked, args, body):
    r = cli.run("domain", "add", *args)
    assert r.code == 0, r
    assert emulator.recorder.find("POST", instance_path(linked) + "/domains")[-1]["body"] == body
    [stored] = emulator.state.family("domains").values()
    # A generated domain needs no DNS records: one line only.
    assert r.out == f"https://{stored['domain']} (active)\n"


def test_add_empty_domain_is_sent_and_refused_by_the_platform(cli, emulator, linked):
    r = cli.run("domain", "add", "")
    assert emulator.recorder.find("POST", instance_path(linked) + "/domains")[-1]["body"] == b'{"domain":""}'
    assert r.code == 1
    assert r.err == "error: invalid domain name\n  domain: must be a DNS name such as app.example.com\n"
    assert r.out == ""


def test_add_json_prints_only_the_record(cli, emulator, linked):
    r = cli.run("domain", "add", "shop.example.com", "--json")
    assert r.code == 0, r
    rec = ordered(r.out)
    assert [k for k, _ in rec] == ["id", "domain", "kind", "status", "target_port", "last_error", "dns_records"]
    assert dict(rec)["target_port"] is None
    assert "Add these DNS records" not in r.out


def test_list_table_shows_port_or_PORT(cli, emulator, linked):
    generated = add(emulator, linked, id="dom_aaaaaaaa")
    generated["domain"] = "web-1.skorra.app"
    add(emulator, linked, domain="shop.example.com", target_port=3000, id="dom_bbbbbbbb",
        status="failed", last_error="CNAME points elsewhere")
    r = cli.run("domain", "list")
    assert r.code == 0, r
    assert r.out == (
        "ID            DOMAIN            KIND       STATUS  PORT  NOTE\n"
        "dom_aaaaaaaa  web-1.skorra.app  generated  active  PORT  \n"
        "dom_bbbbbbbb  shop.example.com  custom     failed  3000  CNAME points elsewhere\n"
    )


def test_list_empty_prints_header_only(cli, linked):
    r = cli.run("domains", "list", "extra", "words")
    assert r.code == 0, r
    assert r.out == "ID  DOMAIN  KIND  STATUS  PORT  NOTE\n"


def test_list_json(cli, emulator, linked):
    add(emulator, linked, domain="shop.example.com", extra_member="dropped")
    r = cli.run("--json", "domain", "list")
    assert r.code == 0, r
    [rec] = r.json()
    assert rec["domain"] == "shop.example.com" and "extra_member" not in rec
    assert r.out.startswith('[\n  {\n    "id": ')
    emulator.recorder.add_fault(method="GET", path=instance_path(linked) + "/domains", status=200, body="{}")
    r = cli.run("domain", "list", "--json")
    assert (r.code, r.out) == (0, "null\n")


def test_list_json_empty_array(cli, linked):
    r = cli.run("domain", "list", "--json")
    assert (r.code, r.out) == (0, "[]\n")


def test_show_with_records_and_without(cli, emulator, linked):
    d = add(emulator, linked, domain="shop.example.com", dns_records=RECORDS, status="pending_dns",
            last_error="no CNAME yet")
    r = cli.run("domain", "show", d["id"])
    assert r.code == 0, r
    assert r.out == (
        "shop.example.com  pending_dns  no CNAME yet\n" + DNS_BLOCK +
        f"Skorra checks DNS automatically; `skorra domain verify {d['id']}` checks right away.\n"
    )
    plain = add(emulator, linked, domain="api.example.com", dns_records=None, status="active")
    r = cli.run("domain", "show", plain["id"])
    assert r.out == "api.example.com  active  \n"


def test_show_json_and_null_records(cli, emulator, linked):
    d = add(emulator, linked, domain="shop.example.com", dns_records=None)
    r = cli.run("domain", "show", d["id"], "--json")
    assert r.code == 0, r
    assert r.json()["dns_records"] is None
    assert r.out.endswith("}\n") and "Skorra checks" not in r.out


def test_show_needs_no_link(cli, emulator, linked):
    d = add(emulator, linked, domain="shop.example.com")
    other = cli.cwd.parent / "elsewhere"
    other.mkdir()
    r = cli.run("domain", "show", d["id"], cwd=other)
    assert r.code == 0, r
    assert r.out.startswith("shop.example.com  pending_dns  \n")


def test_verify_prints_note_on_stderr_also_with_json(cli, emulator, linked):
    d = add(emulator, linked, domain="shop.example.com")
    for extra in ([], ["--json"]):
        r = cli.run("domain", "verify", d["id"], *extra)
        assert r.code == 0, r
        assert r.out == ""
        assert r.err == "Verification scheduled; see `skorra domain list` in a few seconds\n"
    assert d["status"] == "pending_certificate"
    req = emulator.recorder.find("POST", f"/v1/domains/{d['id']}/verify")[-1]
    assert req["body"] == b"" and "Content-Type" not in req["headers"]


def test_verify_refused(cli, emulator, linked):
    d = add(emulator, linked)  # generated
    r = cli.run("domain", "verify", d["id"])
    assert (r.code, r.err) == (1, "error: only custom domains need a DNS check\n")


def test_rm_deletes_silently(cli, emulator, linked):
    d = add(emulator, linked, domain="shop.example.com")
    r = cli.run("domain", "rm", d["id"])
    assert (r.code, r.out, r.err) == (0, "", "")
    assert d["id"] not in emulator.state.family("domains")
    r = cli.run("domain", "rm", d["id"])
    assert (r.code, r.err) == (1, "error: domain not found\n")


def test_identifier_is_one_path_segment(cli, emulator, linked):
    r = cli.run("domain", "rm", "../projects/x")
    assert r.code == 1
    req = emulator.recorder.find("DELETE")[-1]
    assert req["raw_path"] == "/v1/domains/..%2Fprojects%2Fx"


@pytest.mark.parametrize("args", [["domain", "add"], ["domain", "list"], ["domain", "add", "x.example.com"]])
def test_add_and_list_need_a_linked_service(cli, emulator, linked, args):
    drop_service(cli)
    emulator.recorder.clear()
    r = cli.run(*args)
    assert r.code == 1
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"
    assert emulator.recorder.requests == []


@pytest.mark.parametrize(
    "args, message",
    [
        (["domain", "show"], "accepts 1 arg(s), received 0"),
        (["domain", "rm", "a", "b"], "accepts 1 arg(s), received 2"),
        (["domain", "add", "a", "b"], "accepts at most 1 arg(s), received 2"),
    ],
)
def test_argument_counts(cli, linked, args, message):
    r = cli.run(*args)
    assert (r.code, r.err) == (1, f"error: {message}\n")


def test_group_alone_prints_help(cli):
    r = cli.run("domain")
    assert r.code == 0
    assert r.out.startswith("Manage public domains of the linked service\n")
    for name in ("add", "list", "show", "verify", "rm"):
        assert f"\n  {name} " in r.out
