"""The command frame: help, version, usage errors and the failure report."""

import re
import socket
import subprocess

import pytest

from deploy_helpers import new_deployment


def test_no_arguments_prints_root_help(cli):
    r = cli.run()
    assert r.code == 0
    assert r.out.startswith("Deploy and manage apps on Skorra\n\nUsage:\n")
    names = re.findall(r"^  (\S+)\s", r.out.split("Available Commands:")[1].split("\n\n")[0], re.M)
    assert names == sorted(names)
    for expected in ("login", "tcp-proxy", "pr-environments", "completion", "help", "cancel"):
        assert expected in names
    assert r.err == ""


@pytest.mark.parametrize("flag", ["--version", "-v"])
def test_version_flag(cli, flag):
    r = cli.run(flag)
    assert r.code == 0
    assert re.fullmatch(r"skorra version \d{14}\n", r.out)


def test_unknown_command_suggests_close_names(cli):
    r = cli.run("logiin")
    assert r.code == 1
    assert r.out == ""
    assert r.err == 'error: unknown command "logiin" for "skorra"\n\nDid you mean this?\n\tlogin\n\n'


def test_unknown_command_without_suggestion(cli):
    r = cli.run("zzzzzz")
    assert r.code == 1
    assert r.err == 'error: unknown command "zzzzzz" for "skorra"\n'


@pytest.mark.parametrize(
    "args, message",
    [
        (["pr-environments"], "accepts 1 arg(s), received 0"),
        (["sleep", "on", "off"], "accepts 1 arg(s), received 2"),
        (["connect", "a", "b"], "accepts at most 1 arg(s), received 2"),
        (["whoami", "--nope"], "unknown flag: --nope"),
        (["whoami", "-q"], 'unknown shorthand flag: "q" in -q'),
        (["whoami", "-\u00e9"], 'unknown shorthand flag: "\u00e9" in -\u00e9'),
        (["logs", "-fn"], 'flag needs an argument: "n" in -n'),
    ],
)
def test_usage_errors_are_reported_by_the_frame(cli, args, message):
    r = cli.run(*args)
    assert r.code == 1
    assert r.err == f"error: {message}\n"
    assert r.out == ""


def test_help_command_and_flag_agree(cli):
    a = cli.run("help", "sleep")
    b = cli.run("sleep", "--help")
    assert a.code == b.code == 0
    assert a.out == b.out
    assert "Scale the linked service to zero" in a.out
    assert "--json" in a.out  # the inherited global flag


@pytest.mark.parametrize("shell", ["bash", "zsh", "fish", "powershell"])
def test_completion_scripts(cli, shell):
    r = cli.run("completion", shell)
    assert r.code == 0
    assert "__complete" in r.out


def test_completion_callback_offers_on_off(cli):
    r = cli.run("__complete", "sleep", "")
    assert r.code == 0
    lines = r.out.splitlines()
    assert [l.split("\t")[0] for l in lines[:-1]] == ["on", "off"]
    assert lines[-1].startswith(":")


# ---- standard output that takes nothing ----

FULL_DISK = "error: write /dev/stdout: no space left on device\n"

# Everything prints through one of a few paths: the frame's texts, the completion scripts and
# callback, human tables, the tunnel's forwarding line.
PRINTING = [
    ["--version"], ["--help"], ["help", "projects"], ["projects", "--help"],
    ["completion", "bash"], ["completion", "zsh"], ["completion", "fish"],
    ["completion", "powershell"], ["__complete", "sleep", ""],
    ["workspaces"], ["projects", "list"], ["variables"], ["deployments"], ["environment", "list"],
]


def run_on_full_disk(cli, *args, timeout=20):
    with open("/dev/full", "wb") as full:
        proc = subprocess.run(cli.argv(*args), stdin=subprocess.DEVNULL, stdout=full,
                              stderr=subprocess.PIPE, env=cli.env, cwd=str(cli.cwd),
                              timeout=timeout)
    return proc.returncode, proc.stderr.decode()


@pytest.mark.parametrize("args", PRINTING, ids=" ".join)
def test_output_that_cannot_be_written_is_a_failure(cli, emulator, linked, args):
    env_id, svc_id = linked["environment"]["id"], linked["service"]["id"]
    emulator.state.family("variables").setdefault((env_id, svc_id), {})["PORT"] = {
        "value": "8080", "sealed": False}
    new_deployment(emulator, linked)
    r = cli.run(*args)
    assert r.code == 0 and r.out, r
    assert run_on_full_disk(cli, *args) == (1, FULL_DISK)


def test_forwarding_line_that_cannot_be_written_ends_the_tunnel(cli, linked):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    assert run_on_full_disk(cli, "tunnel", "5432", "--local", port) == (1, FULL_DISK)
