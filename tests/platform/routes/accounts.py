"""Accounts: sign-up, sign-in, sign-out, the current user and e-mail confirmation.

Rules of this emulator:
- the first account needs the installer's bootstrap token (State.bootstrap_token) and becomes the
  platform's administrator; later accounts need none and are ordinary users;
- a new account's address is unconfirmed; the confirmation mail is recorded in
  state.family("accounts")["outbox"] as {"to", "token"};
- sign-out revokes the bearer token it was sent with.
"""

import secrets

from api import current_user, bearer_token, fail, json_body, ok, state_of
from state import now_rfc3339

MIN_PASSWORD = 8


def _accounts(state):
    fam = state.family("accounts")
    fam.setdefault("outbox", [])
    fam.setdefault("verifications", {})  # confirmation token -> user id
    return fam


def _send_confirmation(state, user):
    fam = _accounts(state)
    token = "vfy_" + secrets.token_hex(12)
    fam["verifications"][token] = user["id"]
    fam["outbox"].append({"to": user["email"], "token": token})
    return token


def _text(body, name):
    value = body.get(name, "")
    if value is None:
        return ""
    if not isinstance(value, str):
        fail(400, "invalid", "validation failed", {name: "must be a string"})
    return value


async def signup(request):
    state = state_of(request)
    body = await json_body(request)
    email = _text(body, "email").strip()
    password = _text(body, "password")
    name = _text(body, "name")
    bootstrap = _text(body, "bootstrap_token")
    problems = {}
    if "@" not in email:
        problems["email"] = "must be an email address"
    if len(password) < MIN_PASSWORD:
        problems["password"] = f"must be at least {MIN_PASSWORD} characters"
    if problems:
        fail(400, "invalid", "validation failed", problems)
    with state.lock:
        first = not state.users
        if first and bootstrap != state.bootstrap_token:
            fail(403, "bootstrap_required", "the first account needs the installer's bootstrap token")
        if state.user_by_email(email) is not None:
            fail(409, "email_taken", "an account with this email already exists")
        user = state.create_user(email, password, name, verified=False, admin=first)
        token = state.issue_token(user["id"])
        _send_confirmation(state, user)
    return ok({"token": token, "user": state.public_user(user)}, status=201)


async def login(request):
    state = state_of(request)
    body = await json_body(request)
    email = _text(body, "email")
    password = _text(body, "password")
    user = state.user_by_email(email) if email else None
    if user is None or state.passwords.get(user["id"]) != password:
        fail(401, "invalid_credentials", "invalid email or password")
    if user.get("_banned"):
        fail(403, "banned", "this account is banned")
    token = state.issue_token(user["id"])
    return ok({"token": token, "user": state.public_user(user)})


async def logout(request):
    state = state_of(request)
    current_user(request)
    state.tokens.pop(bearer_token(request), None)
    return ok()


async def me(request):
    state = state_of(request)
    user = current_user(request)
    return ok({"user": state.public_user(user), "workspaces": state.workspaces_of(user["id"])})


async def verify_email(request):
    state = state_of(request)
    body = await json_body(request)
    token = _text(body, "token")
    user_id = _accounts(state)["verifications"].pop(token, None) if token else None
    if user_id is None or user_id not in state.users:
        fail(400, "invalid_token", "invalid or expired verification token")
    state.users[user_id]["email_verified_at"] = now_rfc3339()
    return ok()


async def resend_verification(request):
    state = state_of(request)
    user = current_user(request)
    if user.get("email_verified_at"):
        fail(409, "already_verified", "your email address is already confirmed")
    _send_confirmation(state, user)
    return ok()


def register(app):
    app.router.add_post("/v1/auth/signup", signup)
    app.router.add_post("/v1/auth/login", login)
    app.router.add_post("/v1/auth/logout", logout)
    app.router.add_get("/v1/me", me)
    app.router.add_post("/v1/auth/verify-email", verify_email)
    app.router.add_post("/v1/me/verify-email", resend_verification)
