"""Connecting a workspace to GitHub through the platform's GitHub App, and its repositories.

`state.family("github")[workspace_id]` holds {"code": the code GitHub shows after installation,
"account_login": set once connected, "repos": the repositories then listed}. A test reads the
code from there (as a user would from GitHub's page) or sets "repos" itself.
"""

import secrets

from api import fail, json_body, listing, ok, state_of, workspace_for

GITHUB = "github"

DEFAULT_REPOS = [
    {"id": 101, "full_name": "octo-shop/storefront", "private": True, "default_branch": "main"},
    {"id": 102, "full_name": "octo-shop/docs", "private": False, "default_branch": "gh-pages"},
]


def _workspace(request):
    """The GitHub entry of the workspace named in the path, for a member of it."""
    _, ws = workspace_for(request)
    return state_of(request).family(GITHUB).setdefault(ws["id"], {})


async def install_url(request):
    entry = _workspace(request)
    entry["code"] = f"{secrets.randbelow(10 ** 6):06d}"
    nonce = secrets.token_urlsafe(12)
    entry["nonce"] = nonce
    return ok({"url": f"https://github.com/apps/skorra-emulator/installations/new?state={nonce}",
               "expires_in": 3600})


async def confirm(request):
    entry = _workspace(request)
    body = await json_body(request)
    code = body.get("code")
    if not isinstance(code, str) or not code:
        fail(400, "invalid_code", "code is required", {"code": "is required"})
    if entry.get("code") is None or code != entry["code"]:
        fail(400, "invalid_code", "invalid or expired installation code")
    entry.pop("code")
    entry["account_login"] = entry.get("account_login") or "octo-shop"
    entry.setdefault("repos", [dict(r) for r in DEFAULT_REPOS])
    return ok({"account_login": entry["account_login"], "installation_id": 4242})


async def repos(request):
    entry = _workspace(request)
    if "account_login" not in entry:
        fail(409, "github_not_connected", "GitHub is not connected; run `skorra github connect`")
    return listing(entry.get("repos", []))


def register(app):
    base = "/v1/workspaces/{workspace_id}/github"
    app.router.add_get(base + "/install-url", install_url)
    app.router.add_post(base + "/confirm", confirm)
    app.router.add_get(base + "/repos", repos)
