"""billing: the overview, limits, plans, the payment-method page and invoices."""

import time
import urllib.request

import pytest

from helpers import fake_opener, wait_for_lines
from routes import billing


def account(emulator, user):
    return billing.account(emulator.state, user["_workspace"])


def ws_path(user, suffix=""):
    return f"/v1/workspaces/{user['_workspace']}{suffix}"


def test_overview_text(cli, emulator, user, project):
    state = emulator.state
    rec = account(emulator, user)
    rec.update(plan="pro", spend_alert_cents=2500, has_payment_method=True)
    svc = project["services"][0]["id"]
    billing.add_usage(state, user["_workspace"], "cpu", 100, 10000, project["id"], svc)
    billing.add_usage(state, user["_workspace"], "cpu", 20, 5000, project["id"], svc)
    billing.add_usage(state, user["_workspace"], "gpu", 1.5, 125000, project["id"], svc)
    billing.add_usage(state, user["_workspace"], "egress", 3, 1, project["id"], svc, day="2000-01-01")
    billing.add_credit(state, user["_workspace"], 500, "welcome")
    r = cli.run("billing")
    assert r.code == 0, r
    assert r.out == (
        "Workspace  Dev's workspace\n"
        "Plan       Pro ($20.00/month, $10.00 usage included)\n"
        "\n"
        "METER  QUANTITY         COST\n"
        "cpu    120.00 vCPU-min  $0.01\n"
        "gpu    1.50             $0.12\n"
        "\n"
        "Usage this month  $0.14\n"
        "Estimated bill    $20.00\n"
        "Credits           $5.00\n"
        "Alert at          $25.00\n"
        "Payment method    true\n"
    )
    assert [q["path"] for q in emulator.recorder.find("GET")] == ["/v1/workspaces", ws_path(user, "/billing")]


def test_overview_suspended_limit_zero_and_billing_off(cli, emulator, user):
    rec = account(emulator, user)
    rec.update(spend_limit_cents=0, suspend_reason="abuse", suspended_at="2026-01-01T00:00:00Z")
    billing.server(emulator.state)["enabled"] = False
    r = cli.run("billing")
    assert r.code == 0, r
    assert r.out == (
        "Workspace  Dev's workspace\n"
        "Plan       Hobby ($0.00/month, $5.00 usage included)\n"
        "SUSPENDED  abuse\n"
        "\n"
        "METER  QUANTITY  COST\n"
        "\n"
        "Usage this month  $0.00\n"
        "Estimated bill    $0.00\n"
        "Credits           $0.00\n"
        "Usage limit       $0.00\n"
        "Payment method    false\n"
        "\n"
        "(billing is disabled on this server: usage is metered, not charged)\n"
    )


def test_billing_settings_reason_alone_prints_no_suspended_line(cli, emulator, user):
    account(emulator, user).update(suspend_reason="admin", suspended_at=None)
    r = cli.run("billing")
    assert "SUSPENDED" not in r.out
    r = cli.run("billing", "--json")
    data = r.json()
    assert data["billing"]["suspend_reason"] == "admin" and data["suspension_reason"] == ""


def test_overview_json(cli, emulator, user):
    r = cli.run("billing", "--json")
    assert r.code == 0, r
    data = r.json()
    assert list(data) == ["billing", "plan", "billing_enabled", "usage", "usage_cents", "estimated_cents",
                          "credits_cents", "suspension_reason"]
    # Members the client does not know are dropped; null limits stay null.
    assert data["billing"] == {"plan": "hobby", "suspend_reason": "", "spend_limit_cents": None,
                               "spend_alert_cents": None, "has_payment_method": False}
    assert data["usage"] == []


def test_workspace_flag_is_persistent(cli, emulator, user):
    other = emulator.state.create_workspace("Acme Corp", user["id"])
    billing.add_invoice(emulator.state, other["id"], "2026-02-01T00:00:00Z", 2000, 0)
    r = cli.run("billing", "invoices", "--workspace", "acme corp")
    assert r.code == 0, r
    assert "2026-02" in r.out
    r = cli.run("billing", "-w", other["slug"])
    assert r.out.startswith("Workspace  Acme Corp\n")


@pytest.mark.parametrize("flags, body", [
    (["--limit", "25"], {"spend_limit_cents": 2500}),
    (["--alert", "$9.50", "--limit", "1.005"], {"spend_alert_cents": 950, "spend_limit_cents": 100}),
    (["--no-limit", "--no-alert"], {"clear_spend_limit": True, "clear_spend_alert": True}),
    (["--email", ""], {"billing_email": ""}),
    (["--email", "a+billing@example.com"], {"billing_email": "a+billing@example.com"}),
])
def test_limits_body(cli, emulator, user, flags, body):
    r = cli.run("billing", "limits", *flags)
    assert (r.code, r.out) == (0, "Saved.\n"), r
    [req] = emulator.recorder.find("PATCH", ws_path(user, "/billing"))
    assert req["json"] == body
    assert req["body"] == __import__("json").dumps(body, sort_keys=True, separators=(",", ":")).encode()


def test_limits_are_stored(cli, emulator, user):
    assert cli.run("billing", "limits", "--limit", "100", "--alert", "80").code == 0
    rec = account(emulator, user)
    assert (rec["spend_limit_cents"], rec["spend_alert_cents"]) == (10000, 8000)
    assert cli.run("billing", "limits", "--no-alert").code == 0
    assert rec["spend_alert_cents"] is None
    r = cli.run("billing")
    assert "Usage limit       $100.00\n" in r.out and "Alert at" not in r.out


def test_limits_without_flags(cli, emulator, user):
    r = cli.run("billing", "limits")
    assert (r.code, r.out, r.err) == (1, "", "error: pass --limit, --alert, --no-limit, --no-alert or --email\n")
    # The workspace was looked up; nothing was sent to the billing path.
    assert emulator.recorder.find("GET", "/v1/workspaces")
    assert emulator.recorder.find("PATCH") == []


@pytest.mark.parametrize("value", ["", "five", "-1", "1e400", "nan", "0x10", " 5"])
def test_limits_bad_amount(cli, emulator, user, value):
    r = cli.run("billing", "limits", "--limit", value, "--no-alert")
    assert r.code == 1
    assert r.err == f'error: invalid amount "{value}" (use dollars, e.g. 25 or 9.50)\n'
    assert emulator.recorder.find("PATCH") == []


def test_contradicting_flags_are_all_sent(cli, emulator, user):
    r = cli.run("billing", "limits", "--limit", "5", "--no-limit")
    [req] = emulator.recorder.find("PATCH")
    assert req["json"] == {"spend_limit_cents": 500, "clear_spend_limit": True}
    # The platform decides; its field messages reach the user.
    assert r.code == 1
    assert r.err == "error: validation failed\n  clear_spend_limit: conflicts with spend_limit_cents\n"


def test_plan_list(cli, emulator, user):
    r = cli.run("billing", "plan")
    assert r.code == 0, r
    assert r.out == (
        "CODE   NAME   PRICE      PROJECTS  REPLICAS  PER REPLICA\n"
        "hobby  Hobby  $0.00/mo   3         1         0 vCPU / 0 GB\n"
        "pro    Pro    $20.00/mo  20        5         2 vCPU / 4 GB\n"
        "team   Team   $99.00/mo  100       20        8 vCPU / 16 GB\n"
    )
    # The plan list belongs to no workspace.
    assert [q["path"] for q in emulator.recorder.find()] == ["/v1/plans"]
    data = cli.run("billing", "plan", "--json").json()
    assert list(data[0]) == ["code", "name", "price_cents", "max_projects", "max_replicas",
                             "max_cpu_millis", "max_memory_mb"]


def test_plan_change(cli, emulator, user):
    account(emulator, user)["has_payment_method"] = True
    r = cli.run("billing", "plan", "pro", "--json")
    assert (r.code, r.out) == (0, "Plan changed to pro\n")
    [req] = emulator.recorder.find("PUT", ws_path(user, "/billing/plan"))
    assert req["body"] == b'{"plan":"pro"}'
    assert account(emulator, user)["plan"] == "pro"


def test_plan_change_refused(cli, emulator, user):
    r = cli.run("billing", "plan", "platinum")
    assert (r.code, r.out) == (1, "")
    assert r.err == "error: validation failed\n  plan: is not a plan; see `skorra billing plan`\n"
    r = cli.run("billing", "plan", "a", "b")
    assert (r.code, r.err) == (1, "error: accepts at most 1 arg(s), received 2\n")


def test_payment_method_prints_the_link_and_opens_it(cli, emulator, user, tmp_path):
    env, opened = fake_opener(tmp_path)
    r = cli.run("billing", "payment-method", "--json", env=env)
    assert r.code == 0, r
    lines = r.out.split("\n")
    assert lines[0] == "Add a payment method here:" and lines[2] == ""
    url = lines[1].removeprefix("  ")
    assert lines[1].startswith("  ") and url.startswith(emulator.url + "/pay/")
    assert wait_for_lines(opened, 1) == [url]
    # Visiting the page adds the card.
    urllib.request.urlopen(url).read()
    assert "Payment method    true" in cli.run("billing").out


def test_payment_method_respects_no_browser(cli, emulator, user, tmp_path):
    env, opened = fake_opener(tmp_path)
    r = cli.run("billing", "payment-method", env={**env, "SKORRA_NO_BROWSER": "1"})
    assert r.code == 0 and r.out.startswith("Add a payment method here:\n  http")
    time.sleep(0.2)
    assert not opened.exists()


def test_invoices_month_in_the_timestamps_own_offset(cli, emulator, user):
    ws = user["_workspace"]
    billing.add_invoice(emulator.state, ws, "2026-03-01T00:00:00-05:00", 3234, 1234, "paid",
                        "https://pay.example/i/3")
    billing.add_invoice(emulator.state, ws, "2026-02-01T00:00:00+09:00", 2000, 0, "open",
                        "https://pay.example/i/2")
    expected = (
        "PERIOD   USAGE   TOTAL   STATUS  LINK\n"
        "2026-03  $12.34  $32.34  paid    https://pay.example/i/3\n"
        "2026-02  $0.00   $20.00  open    https://pay.example/i/2\n"
    )
    for tz in ("UTC", "Asia/Tokyo", "America/Los_Angeles", "XST+12"):
        r = cli.run("billing", "invoices", env={"TZ": tz})
        assert (r.code, r.out) == (0, expected), tz
    data = cli.run("billing", "invoices", "--json").json()
    assert data[0] == {"period_start": "2026-03-01T00:00:00-05:00", "total_cents": 3234, "usage_cents": 1234,
                       "status": "paid", "hosted_url": "https://pay.example/i/3"}


def test_invoices_empty(cli, emulator, user):
    assert cli.run("billing", "invoices").out == "PERIOD  USAGE  TOTAL  STATUS  LINK\n"
    assert cli.run("billing", "invoices", "--json").out == "[]\n"


def test_no_workspaces(cli, emulator, user):
    emulator.state.members[user["_workspace"]].pop(user["id"])
    r = cli.run("billing")
    assert (r.code, r.out, r.err) == (1, "", "error: you have no workspaces\n")


def test_member_cannot_change_billing(cli, emulator, user):
    emulator.state.members[user["_workspace"]][user["id"]] = "member"
    r = cli.run("billing", "limits", "--limit", "5")
    assert (r.code, r.err) == (1, "error: only the workspace's owner or admins can change billing\n")
