"""Sign-up, sign-in, sign-out, the current user and e-mail confirmation."""

import json

import pytest

SIGNUP_PROMPTS = "Email: Password: Repeat password: Your name (optional): "


def outbox(emulator):
    return emulator.state.family("accounts").get("outbox", [])


def test_first_signup_makes_the_admin_and_stores_only_the_token(cli, emulator):
    r = cli.run("login", "--signup", "--bootstrap-token", "bootstrap-secret",
                input="ann@example.com\nlong-password-1\nlong-password-1\nAnn\n")
    assert r.code == 0, r
    assert r.err == SIGNUP_PROMPTS
    assert r.out == (
        "Account created — you are the platform admin.\n"
        "Check your inbox to confirm your email (needed before deploying): skorra verify TOKEN\n"
        f"Logged in to {emulator.url} as ann@example.com\n")
    [signup] = emulator.recorder.find("POST", "/v1/auth/signup")
    # Members chosen by the command go out sorted by name.
    assert signup["body"] == (b'{"bootstrap_token":"bootstrap-secret","email":"ann@example.com",'
                              b'"name":"Ann","password":"long-password-1"}')
    text = cli.config_path.read_text()
    assert "long-password-1" not in text
    cfg = json.loads(text)
    user_id = emulator.state.tokens[cfg["token"]]
    assert emulator.state.users[user_id]["is_admin"] is True
    assert cfg["api_url"] == emulator.url
    # The token was tried before it was stored.
    assert [m["path"] for m in emulator.recorder.requests] == ["/v1/auth/signup", "/v1/me"]
    assert emulator.recorder.requests[1]["headers"]["Authorization"] == "Bearer " + cfg["token"]


def test_later_signup_sends_an_empty_name_and_no_bootstrap_token(cli, emulator, user):
    r = cli.run("login", "--signup", "--email", "bob@example.com",
                input="long-password-2\nlong-password-2\n\n")
    assert r.code == 0, r
    assert r.err == "Password: Repeat password: Your name (optional): "
    assert r.out == ("Check your inbox to confirm your email (needed before deploying): skorra verify TOKEN\n"
                     f"Logged in to {emulator.url} as bob@example.com\n")
    [signup] = emulator.recorder.find("POST", "/v1/auth/signup")
    assert signup["json"] == {"email": "bob@example.com", "name": "", "password": "long-password-2"}
    assert "long-password-2" not in r.out + r.err + cli.config_path.read_text()


def test_passwords_that_differ_send_nothing(cli, emulator, user):
    before = cli.config_path.read_text()
    r = cli.run("login", "--signup", input="bob@example.com\nlong-password-2\nlong-password-3\nBob\n")
    assert r.code == 1
    assert r.err == "Email: Password: Repeat password: error: passwords don't match\n"
    assert emulator.recorder.requests == []
    assert cli.config_path.read_text() == before


@pytest.mark.parametrize("args, stdin, message", [
    ([], "ann@example.com\nlong-password-1\nlong-password-1\nAnn\n",
     "the first account needs the installer's bootstrap token"),
    (["--bootstrap-token", "wrong"], "ann@example.com\nlong-password-1\nlong-password-1\nAnn\n",
     "the first account needs the installer's bootstrap token"),
])
def test_first_signup_without_the_bootstrap_token_is_refused(cli, emulator, args, stdin, message):
    r = cli.run("login", "--signup", *args, input=stdin)
    assert r.code == 1
    assert r.err.endswith(f"error: {message}\n")
    assert not cli.config_path.exists()
    assert emulator.state.users == {}


def test_signup_field_errors_are_listed(cli, emulator, user):
    r = cli.run("login", "--signup", "--email", "c@example.com", input="short\nshort\n\n")
    assert r.code == 1
    assert r.err.endswith("error: validation failed\n  password: must be at least 8 characters\n")


def test_login_with_password(cli, emulator, user):
    cli.write_config({"api_url": emulator.url, "token": "", "links": {"/somewhere": {
        "project_id": "p", "project_name": "n", "environment_id": "e", "environment": "prod"}}})
    r = cli.run("login", "--email", "dev@example.com", input="secret-pass\n")
    assert r.code == 0, r
    assert r.err == "Password: "
    assert r.out == f"Logged in to {emulator.url} as dev@example.com\n"
    [login] = emulator.recorder.find("POST", "/v1/auth/login")
    assert login["body"] == b'{"email":"dev@example.com","password":"secret-pass"}'
    cfg = cli.config()
    assert emulator.state.tokens[cfg["token"]] == user["id"]
    assert list(cfg["links"]) == ["/somewhere"]
    assert "secret-pass" not in cli.config_path.read_text()


def test_login_prompts_for_the_email_first(cli, emulator, user):
    r = cli.run("login", input="  dev@example.com \nsecret-pass\n")
    assert r.code == 0, r
    assert r.err == "Email: Password: "
    assert emulator.recorder.find("POST", "/v1/auth/login")[0]["json"]["email"] == "dev@example.com"


def test_wrong_password_stores_nothing(cli, emulator, user):
    before = cli.config_path.read_text()
    r = cli.run("login", "--email", "dev@example.com", input="not-the-password\n")
    assert r.code == 1
    assert r.err == "Password: error: invalid email or password\n"
    assert cli.config_path.read_text() == before
    assert "not-the-password" not in r.out + r.err


def test_login_with_empty_input_fails_before_any_request(cli, emulator, user):
    r = cli.run("login", input="")
    assert r.code == 1
    assert r.err == "Email: error: EOF\n"
    assert emulator.recorder.requests == []


def test_login_with_a_token_asks_nothing(cli, emulator, user):
    pat = emulator.state.issue_token(user["id"])
    cli.write_config({"api_url": emulator.url, "token": "", "links": {}})
    r = cli.run("login", "--token", pat, "--email", "ignored@example.com", "--signup")
    assert r.code == 0, r
    assert r.err == ""
    assert r.out == f"Logged in to {emulator.url} as dev@example.com\n"
    assert [(m["method"], m["path"]) for m in emulator.recorder.requests] == [("GET", "/v1/me")]
    assert cli.config()["token"] == pat


def test_a_refused_token_never_reaches_the_file(cli, emulator, user):
    before = cli.config_path.read_text()
    r = cli.run("login", "--token", "tok_unknown")
    assert r.code == 1
    assert r.err == "error: invalid or expired token\n"
    assert cli.config_path.read_text() == before


def test_login_api_flag_beats_the_environment_and_is_stored(cli, emulator, user):
    pat = emulator.state.issue_token(user["id"])
    r = cli.run("login", "--api", emulator.url + "/", "--token", pat,
                env={"SKORRA_API_URL": "http://127.0.0.1:9"})
    assert r.code == 0, r
    assert r.out == f"Logged in to {emulator.url}/ as dev@example.com\n"
    assert cli.config()["api_url"] == emulator.url + "/"


def test_logout_revokes_the_session_and_keeps_links(cli, emulator, user, linked):
    r = cli.run("logout")
    assert r.code == 0, r
    assert r.out == "Logged out\n"
    [req] = emulator.recorder.find("POST", "/v1/auth/logout")
    assert req["headers"]["Authorization"] == "Bearer " + user["token"]
    assert req["body"] == b""
    assert user["token"] not in emulator.state.tokens
    cfg = cli.config()
    assert cfg["token"] == ""
    assert list(cfg["links"]) == [str(cli.cwd)]


def test_logout_without_a_token_sends_nothing(cli, emulator):
    r = cli.run("logout")
    assert r.code == 0
    assert r.out == "Logged out\n"
    assert emulator.recorder.requests == []
    assert cli.config() == {"api_url": emulator.url, "token": "", "links": {}}


def test_logout_revokes_with_the_environment_token(cli, emulator, user):
    other = emulator.state.issue_token(user["id"])
    r = cli.run("logout", env={"SKORRA_TOKEN": other})
    assert r.code == 0
    [req] = emulator.recorder.find("POST", "/v1/auth/logout")
    assert req["headers"]["Authorization"] == "Bearer " + other
    assert other not in emulator.state.tokens
    assert cli.config()["token"] == ""


def test_logout_when_revocation_fails_still_signs_out(cli, emulator, user):
    emulator.recorder.add_fault(method="POST", path="/v1/auth/logout", status=500, body="<html>")
    r = cli.run("logout")
    assert r.code == 0
    assert r.out == "Logged out\n"
    assert r.err == ""
    assert cli.config()["token"] == ""


def test_whoami_text_and_json(cli, emulator, user):
    r = cli.run("whoami", "stray")
    assert r.code == 0
    assert r.out == "Dev <dev@example.com>\n"

    emulator.state.users[user["id"]]["email_verified_at"] = None
    r = cli.run("whoami", "--json")
    assert r.code == 0
    ws = emulator.state.workspaces[user["_workspace"]]
    body = r.json()
    assert body == {
        "user": {"id": user["id"], "email": "dev@example.com", "name": "Dev", "is_admin": True,
                 "email_verified_at": None},
        "workspaces": [{"id": ws["id"], "name": ws["name"], "slug": ws["slug"], "role": "owner"}],
    }
    assert list(body["user"]) == ["id", "email", "name", "is_admin", "email_verified_at"]
    assert r.out.startswith('{\n  "user": {\n    "id": ')


def test_whoami_json_without_workspaces_prints_null(cli, emulator, user):
    emulator.recorder.add_fault(method="GET", path="/v1/me", status=200,
                                body='{"user":{"id":"u1","email":"a@b","name":"A"},"extra":1}')
    r = cli.run("--json", "whoami")
    assert r.code == 0
    assert r.json() == {"user": {"id": "u1", "email": "a@b", "name": "A", "is_admin": False,
                                 "email_verified_at": None}, "workspaces": None}


def test_whoami_signed_out(cli, emulator):
    r = cli.run("whoami")
    assert r.code == 1
    assert r.err == "error: not logged in; run `skorra login`\n"


def test_verify_with_the_mailed_token(cli, emulator):
    cli.run("login", "--signup", "--bootstrap-token", "bootstrap-secret",
            input="ann@example.com\nlong-password-1\nlong-password-1\n\n")
    [mail] = outbox(emulator)
    r = cli.run("verify", mail["token"])
    assert r.code == 0, r
    assert r.out == "Email verified.\n"
    assert emulator.recorder.find("POST", "/v1/auth/verify-email")[0]["body"] == (
        b'{"token":"' + mail["token"].encode() + b'"}')
    me = cli.run("whoami", "--json").json()
    assert me["user"]["email_verified_at"] is not None

    r = cli.run("verify", mail["token"])
    assert r.code == 1
    assert r.err == "error: invalid or expired verification token\n"


def test_verify_resend_ignores_the_argument(cli, emulator):
    cli.run("login", "--signup", "--bootstrap-token", "bootstrap-secret",
            input="ann@example.com\nlong-password-1\nlong-password-1\n\n")
    r = cli.run("verify", "--resend", "whatever")
    assert r.code == 0, r
    assert r.out == "Verification email sent.\n"
    assert len(outbox(emulator)) == 2
    assert emulator.recorder.find("POST", "/v1/auth/verify-email") == []
    [resend] = emulator.recorder.find("POST", "/v1/me/verify-email")
    assert resend["body"] == b""


@pytest.mark.parametrize("args, message", [
    ([], "pass the token from the email, or --resend"),
    (["a", "b"], "accepts at most 1 arg(s), received 2"),
])
def test_verify_argument_rules(cli, emulator, user, args, message):
    r = cli.run("verify", *args)
    assert r.code == 1
    assert r.err == f"error: {message}\n"
    assert emulator.recorder.requests == []
