"""admin: the operators' workspace list, suspensions, plans, credits, bans and encryption keys."""

import pytest

from routes import billing


@pytest.fixture
def operator(user):
    """The signed-in user; the emulator's first user is an operator."""
    assert user["is_admin"]
    return user


@pytest.fixture
def customer(emulator):
    """Another user with a workspace of their own, not an operator."""
    u, token = emulator.state.sign_up("Ann+shop@Example.com", name="Ann")
    return dict(u, token=token)


def acct(emulator, ws_id):
    return billing.account(emulator.state, ws_id)


def test_workspaces_table(cli, emulator, operator, customer):
    ws = customer["_workspace"]
    billing.add_usage(emulator.state, ws, "cpu", 10, 125000)
    acct(emulator, ws).update(plan="pro", suspend_reason="abuse", suspended_at="2026-01-01T00:00:00Z")
    acct(emulator, operator["_workspace"]).update(suspend_reason="admin")  # not suspended
    r = cli.run("admin", "workspaces")
    assert r.code == 0, r
    assert r.out == (
        f"{'ID':{len(ws)}}  NAME             OWNER                 PLAN   MONTH  STATE\n"
        f"{ws}  Ann's workspace  Ann+shop@Example.com  pro    $0.12  suspended (abuse)\n"
        f"{operator['_workspace']}  Dev's workspace  dev@example.com       hobby  $0.00  active\n"
    )
    [req] = emulator.recorder.find("GET", "/v1/admin/workspaces")
    assert req["raw_path"] == "/v1/admin/workspaces?q="


def test_workspaces_query_and_json(cli, emulator, operator, customer):
    r = cli.run("admin", "workspaces", "-q", "ann+shop", "--json")
    assert r.code == 0, r
    [req] = emulator.recorder.find("GET", "/v1/admin/workspaces")
    assert req["raw_path"] == "/v1/admin/workspaces?q=ann%2Bshop"
    [row] = r.json()
    assert list(row) == ["id", "name", "owner_email", "plan", "suspend_reason", "suspended_at",
                         "month_usage_micros"]
    assert row["suspended_at"] is None and row["owner_email"] == "Ann+shop@Example.com"


def test_suspended_with_empty_reason(cli, emulator, operator):
    body = ('{"data": [{"id": "ws_1", "name": "X", "owner_email": "x@y", "plan": "pro", "suspend_reason": "",'
            ' "suspended_at": "2026-01-01T00:00:00Z", "month_usage_micros": -1}]}')
    emulator.recorder.add_fault(method="GET", path="/v1/admin/workspaces", status=200, body=body)
    r = cli.run("admin", "workspaces")
    assert r.out.splitlines()[1].split() == ["ws_1", "X", "x@y", "pro", "-$0.00", "suspended", "()"]


def test_suspend_and_unsuspend(cli, emulator, operator, customer):
    ws = customer["_workspace"]
    r = cli.run("admin", "suspend", ws, "--json")
    assert (r.code, r.out, r.err) == (0, "", "")
    [req] = emulator.recorder.find("POST", f"/v1/admin/workspaces/{ws}/suspend")
    assert req["body"] == b'{"message":"","reason":"admin"}'
    assert acct(emulator, ws)["suspended_at"] is not None
    r = cli.run("admin", "suspend", ws, "--reason", "abuse", "--message", "Contact support <help@x.io>")
    assert r.code == 0, r
    assert emulator.recorder.find("POST", f"/v1/admin/workspaces/{ws}/suspend")[-1]["json"] == {
        "message": "Contact support <help@x.io>", "reason": "abuse"}
    r = cli.run("admin", "unsuspend", ws)
    assert (r.code, r.out) == (0, "")
    [req] = emulator.recorder.find("POST", f"/v1/admin/workspaces/{ws}/unsuspend")
    assert req["body"] == b"" and "Content-Type" not in req["headers"]
    assert acct(emulator, ws)["suspended_at"] is None


def test_suspend_reason_is_passed_on_and_refused_by_the_platform(cli, emulator, operator, customer):
    r = cli.run("admin", "suspend", customer["_workspace"], "--reason", "spam")
    assert (r.code, r.err) == (1, "error: validation failed\n  reason: must be admin or abuse\n")


def test_set_plan(cli, emulator, operator, customer):
    ws = customer["_workspace"]
    r = cli.run("admin", "set-plan", ws, "team")
    assert (r.code, r.out) == (0, "")
    assert emulator.recorder.find("PUT", f"/v1/admin/workspaces/{ws}/plan")[0]["body"] == b'{"plan":"team"}'
    assert acct(emulator, ws)["plan"] == "team"
    r = cli.run("admin", "set-plan", ws)
    assert (r.code, r.err) == (1, "error: accepts 2 arg(s), received 1\n")


@pytest.mark.parametrize("args, body", [
    (["$5"], {"amount_cents": 500, "reason": ""}),
    (["12.345", "--reason", "outage", "--expires-in", "30"],
     {"amount_cents": 1235, "reason": "outage", "expires_in_days": 30}),
])
def test_credit(cli, emulator, operator, customer, args, body):
    ws = customer["_workspace"]
    r = cli.run("admin", "credit", ws, *args)
    assert (r.code, r.out) == (0, ""), r
    [req] = emulator.recorder.find("POST", f"/v1/admin/workspaces/{ws}/credits")
    assert req["json"] == body
    assert acct(emulator, ws)["credits"][0]["amount_cents"] == body["amount_cents"]


@pytest.mark.parametrize("args, body", [
    (["0"], {"amount_cents": 0, "reason": ""}),
    (["1", "--expires-in", "0"], {"amount_cents": 100, "reason": "", "expires_in_days": 0}),
    (["1", "--expires-in", "-3"], {"amount_cents": 100, "reason": "", "expires_in_days": -3}),
])
def test_credit_values_reach_the_platform_unchecked(cli, emulator, operator, customer, args, body):
    r = cli.run("admin", "credit", customer["_workspace"], *args)
    [req] = emulator.recorder.find("POST")
    assert req["json"] == body
    assert r.code == 1 and r.err.startswith("error: validation failed\n")


@pytest.mark.parametrize("dollars", ["five", "-1", "$$5", "1e400", "inf", "99999999999999999999"])
def test_credit_bad_amount_sends_nothing(cli, emulator, operator, customer, dollars):
    r = cli.run("admin", "credit", customer["_workspace"], "--", dollars)
    assert (r.code, r.err) == (1, f'error: invalid amount "{dollars}" (use dollars, e.g. 25 or 9.50)\n')
    assert emulator.recorder.find() == []


def test_ban_and_unban_by_email(cli, emulator, operator, customer):
    r = cli.run("admin", "ban", "Ann+shop@Example.com")
    assert (r.code, r.out) == (0, "")
    lookup, ban = emulator.recorder.find()
    # The "+" reaches the platform as a plus, not as a blank.
    assert lookup["raw_path"] == "/v1/admin/users?email=Ann%2Bshop%40Example.com"
    assert (ban["method"], ban["path"], ban["body"]) == ("POST", f"/v1/admin/users/{customer['id']}/ban", b"")
    banned = cli.run("whoami", env={"SKORRA_TOKEN": customer["token"]})
    assert banned.code == 1
    r = cli.run("admin", "unban", "ann+shop@example.com")
    assert r.code == 0, r
    assert emulator.recorder.find("POST")[-1]["path"] == f"/v1/admin/users/{customer['id']}/unban"
    assert not emulator.state.users[customer["id"]]["_banned"]


def test_ban_unknown_user_stops_after_the_lookup(cli, emulator, operator):
    r = cli.run("admin", "ban", "nobody@example.com")
    assert (r.code, r.err) == (1, "error: user not found\n")
    assert emulator.recorder.find("POST") == []


def test_keys_print_json_without_the_flag(cli, emulator, operator):
    r = cli.run("admin", "keys")
    assert r.code == 0, r
    assert r.out.startswith('{\n  "active_key_id": "key_1",\n  "keys": [\n')
    r = cli.run("admin", "keys", "rotate", "--json")
    assert (r.code, r.out) == (0, "Rotation queued. Check progress with: skorra admin keys\n")
    assert emulator.recorder.find("POST", "/v1/admin/keys/rotate")[0]["body"] == b""
    data = cli.run("admin", "keys").json()
    assert data["active_key_id"] == "key_2" and data["rotations"] == 1


def test_keys_answer_sorted_and_empty(cli, emulator, operator):
    emulator.recorder.add_fault(method="GET", path="/v1/admin/keys", status=200, body='{"z": 1, "a": {"y": 2.50, "b": true}}')
    assert cli.run("admin", "keys").out == '{\n  "a": {\n    "b": true,\n    "y": 2.5\n  },\n  "z": 1\n}\n'
    emulator.recorder.add_fault(method="GET", path="/v1/admin/keys", status=200, body="")
    assert cli.run("admin", "keys").out == "null\n"


@pytest.mark.parametrize("args", [
    ["workspaces"], ["suspend", "ws_x"], ["unsuspend", "ws_x"], ["set-plan", "ws_x", "pro"],
    ["credit", "ws_x", "5"], ["ban", "dev@example.com"], ["keys"], ["keys", "rotate"],
])
def test_non_operators_are_refused(cli, emulator, operator, customer, args):
    r = cli.run("admin", *args, env={"SKORRA_TOKEN": customer["token"]})
    assert (r.code, r.out, r.err) == (1, "", "error: operators only\n")


def test_workspace_identifier_is_one_segment(cli, emulator, operator):
    r = cli.run("admin", "unsuspend", "../keys/rotate")
    assert r.code == 1
    [req] = emulator.recorder.find("POST")
    assert req["raw_path"] == "/v1/admin/workspaces/..%2Fkeys%2Frotate/unsuspend"
    assert emulator.state.family("admin_keys") == {}
