""""restart" and "down": acting on the running service instance, and down's question on a
terminal."""

import subprocess

import pytest

from conftest import Result
from helpers import drop_service, instance_path
from terminal import Terminal

QUESTION = "Stop web in production? [y/N] "


def run_on_terminal(cli, *args, typed=b""):
    """Runs the binary with a pseudo-terminal as standard input; `typed` is what the user types
    (b"\\x04" at the start of a line ends the input)."""
    term = Terminal(cli, *args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, controlling=False)
    try:
        if typed:
            term.type(typed)
        code = term.finish(timeout=30)
    finally:
        term.close()
    return Result(subprocess.CompletedProcess(args, code, term.out, term.err))


def stops(emulator, linked, service=None):
    sid = service["id"] if service else linked["service"]["id"]
    return emulator.recorder.find("POST", f"/v1/services/{sid}/instances/"
                                          f"{linked['environment']['id']}/stop")


# ---- restart ----

def test_restart_names_the_linked_service(cli, emulator, linked):
    r = cli.run("restart", "stray-argument")
    assert (r.code, r.out, r.err) == (0, "Restarting web\n", "")
    [req] = emulator.recorder.find("POST", instance_path(linked) + "/restart")
    assert req["body"] == b"" and "Content-Type" not in req["headers"]
    assert emulator.state.family("deploy_instances")[(linked["service"]["id"],
                                                      linked["environment"]["id"])]["restarts"] == 1


def test_restart_failures(cli, emulator, linked):
    emulator.recorder.add_fault(method="POST", path="*/restart", status=409,
                                envelope={"message": "the service is stopped"})
    r = cli.run("restart")
    assert (r.code, r.out, r.err) == (1, "", "error: the service is stopped\n")
    drop_service(cli)
    emulator.recorder.clear()
    r = cli.run("restart")
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"
    assert emulator.recorder.requests == []


# ---- down ----

def test_down_without_a_terminal_stops_without_asking(cli, emulator, linked):
    r = cli.run("down", input="n\n")
    assert (r.code, r.out, r.err) == (0, "Service stopped.\n", "")
    assert len(stops(emulator, linked)) == 1


@pytest.mark.parametrize("typed", [b"y\n", b"Y\n", b"  y and more words\n"])
def test_down_on_a_terminal_goes_on_for_y(cli, emulator, linked, typed):
    r = run_on_terminal(cli, "down", typed=typed)
    assert (r.code, r.out, r.err) == (0, QUESTION + "Service stopped.\n", "")
    assert len(stops(emulator, linked)) == 1


@pytest.mark.parametrize("typed", [b"yes\n", b"\n", b"n\n", b"\x04"])
def test_down_on_a_terminal_aborts_otherwise(cli, emulator, linked, typed):
    r = run_on_terminal(cli, "down", typed=typed)
    assert (r.code, r.out, r.err) == (1, QUESTION, "error: aborted\n")
    assert stops(emulator, linked) == []


def test_down_yes_on_a_terminal_asks_nothing(cli, emulator, linked):
    r = run_on_terminal(cli, "down", "--yes")
    assert (r.code, r.out) == (0, "Service stopped.\n")
    r = run_on_terminal(cli, "down", "-y")
    assert (r.code, r.out) == (0, "Service stopped.\n")
    assert len(stops(emulator, linked)) == 2


def test_down_named_service_is_asked_about_by_the_name_given(cli, emulator, linked):
    api = emulator.state.create_service(linked["project"], "API")
    r = run_on_terminal(cli, "down", "--service", "api", typed=b"y\n")
    assert (r.code, r.out) == (0, "Stop api in production? [y/N] Service stopped.\n")
    assert len(stops(emulator, linked, api)) == 1
    assert stops(emulator, linked) == []


def test_down_unknown_service_fails_before_asking(cli, emulator, linked):
    r = run_on_terminal(cli, "down", "-s", "nope", typed=b"y\n")
    assert (r.code, r.out, r.err) == (1, "", 'error: service "nope" not found in shop\n')
    assert emulator.recorder.find("POST") == []


def test_down_without_a_service_tells_how_to_name_one(cli, emulator, linked):
    drop_service(cli)
    r = cli.run("down", "--yes")
    assert r.code == 1
    assert r.err == ("error: no service linked; pass --service NAME or link one with "
                     "`skorra service link NAME`\n")
    assert emulator.recorder.requests == []


def test_down_refused_by_the_platform(cli, emulator, linked):
    emulator.recorder.add_fault(method="POST", path="*/stop", status=500, body="")
    r = cli.run("down")
    assert (r.code, r.out, r.err) == (1, "", "error: HTTP 500\n")


def test_down_needs_a_link(cli, emulator, user):
    r = cli.run("down", "-y")
    assert r.err == "error: no project linked to this directory; run `skorra link`\n"
