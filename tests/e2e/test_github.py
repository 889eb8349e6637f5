""""github": connecting a workspace through the platform's GitHub App and listing repositories."""

import json

import pytest

INSTRUCTIONS = ("1. Open this link and install the GitHub App (valid for 1 hour):\n\n"
                "   https://github.com/apps/skorra-emulator/installations/new?state={nonce}\n\n")
PROMPT = "2. Enter the code shown after installation: "


@pytest.fixture
def workspace(emulator, user):
    return emulator.state.workspaces[user["_workspace"]]


def github_entry(emulator, workspace):
    return emulator.state.family("github").setdefault(workspace["id"], {})


@pytest.fixture
def issued_code(monkeypatch):
    """The code that the next installation will show (GitHub's page, as the user reads it)."""
    import routes.github as gh
    monkeypatch.setattr(gh.secrets, "randbelow", lambda n: 271828)
    return "271828"


def test_connect_with_a_wrong_code(cli, emulator, workspace, issued_code):
    r = cli.run("github", "connect", input="000000\n")
    assert r.code == 1
    nonce = github_entry(emulator, workspace)["nonce"]
    assert r.out == INSTRUCTIONS.format(nonce=nonce)
    assert r.err == PROMPT + "error: invalid or expired installation code\n"


def test_connect_success_line_and_trimmed_code(cli, emulator, workspace, issued_code):
    r = cli.run("github", "connect", "-w", workspace["id"], "--json", input="   271828 \t\n")
    assert r.code == 0, r
    nonce = github_entry(emulator, workspace)["nonce"]
    assert r.out == (INSTRUCTIONS.format(nonce=nonce)
                     + f"\u2714 GitHub account octo-shop is connected to {workspace['name']}\n")
    assert r.err == PROMPT
    [confirm] = emulator.recorder.find("POST", f"/v1/workspaces/{workspace['id']}/github/confirm")
    assert confirm["body"] == b'{"code":"271828"}'


def test_connect_at_end_of_input_sends_nothing(cli, emulator, workspace):
    r = cli.run("github", "connect", input="")
    assert r.code == 1
    assert r.out.startswith("1. Open this link")
    assert r.err == PROMPT + "error: EOF\n"
    assert emulator.recorder.find("POST") == []


def test_connect_sends_an_empty_code_and_reports_the_platform(cli, emulator, workspace):
    r = cli.run("github", "connect", input="\n")
    assert r.code == 1
    assert r.err == PROMPT + "error: code is required\n  code: is required\n"
    [confirm] = emulator.recorder.find("POST")
    assert confirm["body"] == b'{"code":""}'


def test_unknown_workspace(cli, emulator, workspace):
    for sub in ("connect", "repos"):
        r = cli.run("github", sub, "-w", "nope")
        assert (r.code, r.err) == (1, 'error: workspace "nope" not found\n')
    assert not any("/github" in q["path"] for q in emulator.recorder.requests)


def test_repos_table_json_and_empty(cli, emulator, workspace):
    r = cli.run("github", "repos")
    assert (r.code, r.err) == (1, "error: GitHub is not connected; run `skorra github connect`\n")

    entry = github_entry(emulator, workspace)
    entry["account_login"] = "octo-shop"
    entry["repos"] = [
        {"id": 1, "full_name": "octo-shop/storefront", "private": True, "default_branch": "main"},
        {"id": 2, "full_name": "octo-shop/docs", "private": False, "default_branch": "gh-pages"},
    ]
    r = cli.run("github", "repos", "--workspace", workspace["name"].upper())
    assert (r.code, r.err) == (0, "")
    assert r.out == ("REPOSITORY            DEFAULT BRANCH  VISIBILITY\n"
                     "octo-shop/storefront  main            private\n"
                     "octo-shop/docs        gh-pages        public\n")

    r = cli.run("github", "repos", "--json")
    assert json.loads(r.out) == [
        {"full_name": "octo-shop/storefront", "private": True, "default_branch": "main"},
        {"full_name": "octo-shop/docs", "private": False, "default_branch": "gh-pages"},
    ]

    entry["repos"] = []
    r = cli.run("github", "repos")
    assert r.out == "REPOSITORY  DEFAULT BRANCH  VISIBILITY\n"
    assert cli.run("github", "repos", "--json").out == "[]\n"


def test_group_without_subcommand_prints_help(cli, emulator, workspace):
    r = cli.run("github")
    assert r.code == 0
    assert "connect" in r.out and "repos" in r.out
    assert "-w, --workspace" in r.out
