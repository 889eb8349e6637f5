""""run" and "shell": a local program with the service's variables, its streams, signals and exit
status."""

import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import BINARY

FAMILY = "variables"
ENTERING = "Entering a shell with the service's variables (exit to leave)\n"


def seed(emulator, env_id, service_id, name, value, sealed=False):
    emulator.state.family(FAMILY).setdefault((env_id, service_id), {})[name] = {
        "value": value, "sealed": sealed}


@pytest.fixture
def service_vars(emulator, linked):
    env_id, svc_id = linked["environment"]["id"], linked["service"]["id"]
    return lambda name, value, sealed=False: seed(emulator, env_id, svc_id, name, value, sealed)


def child_env(out):
    """The environment that `env -0` printed, as a list of (name, value) in order."""
    pairs = []
    for entry in out.split("\0"):
        if entry:
            name, _, value = entry.partition("=")
            pairs.append((name, value))
    return pairs


def python_child(code):
    return [sys.executable, "-c", code]


# ---- environment ----

def test_child_gets_own_environment_then_service_variables(cli, emulator, linked, service_vars):
    seed(emulator, linked["environment"]["id"], "", "FROM_SHARED", "shared")
    service_vars("GREETING", "hello from web")
    service_vars("HOME", "/srv/app")
    service_vars("multi_line", "a\nb=c")
    r = cli.run("run", "--", "env", "-0", env={"CLIENT_ONLY": "mine"})
    assert (r.code, r.err) == (0, ""), r
    pairs = child_env(r.out)
    names = [n for n, _ in pairs]
    assert len(names) == len(set(names))
    env = dict(pairs)
    assert env["CLIENT_ONLY"] == "mine"
    assert env["GREETING"] == "hello from web"
    assert env["FROM_SHARED"] == "shared"
    assert env["multi_line"] == "a\nb=c"
    # The service's value replaces the client's own.
    assert env["HOME"] == "/srv/app"


def test_sealed_variables_are_left_out_with_a_note(cli, linked, service_vars):
    service_vars("A", "1")
    r = cli.run("run", "--", "env", "-0")
    assert (r.code, r.err) == (0, "")
    service_vars("TOKEN", "t", sealed=True)
    service_vars("KEY", "k", sealed=True)
    r = cli.run("run", "--", "env", "-0")
    assert r.code == 0
    assert r.err == "note: 2 sealed variable(s) are not available locally\n"
    env = dict(child_env(r.out))
    assert env["A"] == "1" and "TOKEN" not in env and "KEY" not in env


@pytest.mark.parametrize("cmd", [["run", "--", "env", "-0"], ["shell"]])
def test_variable_holding_nul_starts_nothing(cli, linked, service_vars, tmp_path, cmd):
    service_vars("PLAIN", "fine")
    service_vars("X", "se\0cret")
    marker = tmp_path / "started"
    shell = tmp_path / "shell"
    shell.write_text(f"#!/bin/sh\ntouch {marker}\n")
    shell.chmod(0o755)
    r = cli.run(*cmd, env={"SHELL": str(shell)})
    assert (r.code, r.out) == (1, ""), r
    assert r.err.endswith(
        'error: variable "X" holds a NUL byte, which a program\'s environment cannot carry\n')
    assert "cret" not in r.err
    assert not marker.exists()


def test_service_path_reaches_child_but_not_the_lookup(cli, linked, service_vars, tmp_path):
    bindir = tmp_path / "svc-bin"
    bindir.mkdir()
    tool = bindir / "only-in-service-path"
    tool.write_text("#!/bin/sh\necho should not run\n")
    tool.chmod(0o755)
    service_vars("PATH", str(bindir))

    r = cli.run("run", "--", "env", "-0")
    assert r.code == 0, r
    assert dict(child_env(r.out))["PATH"] == str(bindir)

    service_vars("SECRET", "x", sealed=True)
    r = cli.run("run", "--", "only-in-service-path")
    assert r.code == 1
    assert r.out == ""
    # The note comes first, then the lookup failure.
    assert r.err == ("note: 1 sealed variable(s) are not available locally\n"
                     'error: exec "only-in-service-path": executable file not found in $PATH\n')


def test_lookup_rules(cli, linked, tmp_path):
    # argv[0] is the path the lookup produced.
    r = cli.run("run", "--", "sh", "-c", 'tr "\\0" "\\n" < /proc/$$/cmdline')
    assert r.code == 0, r
    assert r.out.split("\n")[0] == shutil.which("sh", path=cli.env["PATH"])

    # A name with "/" is used as it is; a relative search-path entry is not searched.
    script = cli.cwd / "tool.sh"
    script.write_text("#!/bin/sh\necho ran $0\n")
    script.chmod(0o755)
    assert cli.run("run", "--", "./tool.sh").out == "ran ./tool.sh\n"
    r = cli.run("run", "--", "tool.sh", env={"PATH": ".:" + cli.env["PATH"]})
    assert r.err == 'error: exec "tool.sh": executable file not found in $PATH\n'

    (cli.cwd / "plain.txt").write_text("not a program\n")
    r = cli.run("run", "--", "./plain.txt")
    assert (r.code, r.err) == (1, 'error: exec "./plain.txt": Permission denied\n')


# ---- words and flags ----

def test_words_after_double_dash_pass_untouched(cli, linked):
    r = cli.run("run", "--", "sh", "-c", 'printf "%s|" "$@"', "zero", "--json", "-s", "x y")
    assert (r.code, r.out) == (0, "--json|-s|x y|")


@pytest.mark.parametrize("args, message", [
    (["run", "--"], "requires at least 1 arg(s), only received 0"),
    (["run", "sh", "-x"], 'unknown shorthand flag: "x" in -x'),
])
def test_usage_errors(cli, emulator, linked, args, message):
    r = cli.run(*args)
    assert (r.code, r.err) == (1, f"error: {message}\n")
    assert emulator.recorder.requests == []


@pytest.mark.parametrize("cmd", [["run", "--shared", "--", "true"], ["shell", "--shared"]])
def test_shared_scope_is_refused_before_any_request(cli, emulator, linked, cmd):
    r = cli.run(*cmd)
    assert r.code == 1
    assert r.err.endswith("error: resolved variables are per service\n")
    assert emulator.recorder.requests == []


def test_service_flag_picks_another_service(cli, emulator, linked):
    worker = emulator.state.create_service(linked["project"], "worker")
    seed(emulator, linked["environment"]["id"], worker["id"], "ROLE", "worker")
    r = cli.run("run", "-s", "worker", "--", "sh", "-c", 'echo "$ROLE"')
    assert (r.code, r.out) == (0, "worker\n")
    assert emulator.recorder.requests[-1]["path"].endswith(f"/services/{worker['id']}/variables/resolved")


def test_request_failure_is_reported(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path="*/variables/resolved", status=404,
                                envelope={"code": "not_found", "message": "service not found"})
    r = cli.run("run", "--", "sh", "-c", "echo ran")
    assert (r.code, r.out, r.err) == (1, "", "error: service not found\n")


# ---- exit status ----

@pytest.mark.parametrize("script, code", [
    ("echo out; echo err >&2; exit 0", 0),
    ("echo out; echo err >&2; exit 3", 3),
    ("echo out; echo err >&2; kill -TERM $$", 255),
    ("echo out; echo err >&2; kill -KILL $$", 255),
])
def test_exit_status_is_passed_on(cli, linked, script, code):
    r = cli.run("run", "--", "sh", "-c", script)
    assert (r.code, r.out, r.err) == (code, "out\n", "err\n")


def test_standard_input_is_shared(cli, linked):
    r = cli.run("run", "--", "sh", "-c", "read line; echo got:$line; cat", input="first\nrest\n")
    assert (r.code, r.out) == (0, "got:first\nrest\n")


# ---- signals ----

# The signals that the client takes while its program runs.
TAKEN = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]

# Counts every arrival of the taken signals: the first, and any that follow within a second.
WAIT_FOR_SIGNAL = """
import signal, sys, time
got = []
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
    signal.signal(s, lambda n, f: got.append(n))
print("ready", flush=True)
deadline = time.time() + 20
while not got and time.time() < deadline:
    time.sleep(0.01)
time.sleep(1)
print("child got", got, flush=True)
sys.exit(7)
"""


@pytest.mark.parametrize("sig", TAKEN, ids=lambda s: s.name)
def test_signal_sent_to_client_alone_reaches_the_child_once(cli, linked, sig):
    proc = subprocess.Popen([BINARY, "run", "--", *python_child(WAIT_FOR_SIGNAL)], cwd=cli.cwd,
                            env=cli.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert proc.stdout.readline() == b"ready\n"
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=20)
    finally:
        proc.kill()
    assert out == f"child got [{int(sig)}]\n".encode()
    assert err == b""
    # The client kept waiting and passed the child's status on instead of ending by the signal.
    assert proc.returncode == 7


def test_signals_end_the_client_before_the_child_starts(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path="*/variables/resolved", delay=5)
    proc = subprocess.Popen([BINARY, "run", "--", "true"], cwd=cli.cwd, env=cli.env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.time() + 5
    while not emulator.recorder.find("GET", "*/variables/resolved") and time.time() < deadline:
        time.sleep(0.01)
    proc.send_signal(signal.SIGTERM)
    proc.communicate(timeout=10)
    assert proc.returncode == -signal.SIGTERM


# Takes the signal named by its argument as it comes, with how it was sent (the kernel's
# SI_KERNEL, 128, for a key at the terminal; SI_USER, 0, for kill), for a second after the first;
# then reads a line from the terminal.
FROM_THE_TERMINAL = """
import signal, sys, time
sig = int(sys.argv[1])
signal.pthread_sigmask(signal.SIG_BLOCK, {sig})
print("ready", flush=True)
codes = [signal.sigwaitinfo({sig}).si_code]
deadline = time.time() + 1
while (left := deadline - time.time()) > 0:
    info = signal.sigtimedwait({sig}, left)
    if info is None:
        break
    codes.append(info.si_code)
print("codes", codes, flush=True)
line = sys.stdin.readline()
print("line:" + line.strip(), flush=True)
sys.exit(4)
"""


@pytest.mark.parametrize("key, sig", [(b"\x03", signal.SIGINT), (b"\x1c", signal.SIGQUIT)],
                         ids=["interrupt", "quit"])
def test_key_typed_at_the_terminal_reaches_child_once_and_client_waits(cli, linked, terminal,
                                                                       key, sig):
    term = terminal("run", "--", *python_child(FROM_THE_TERMINAL), str(int(sig)))
    term.wait_for(b"ready\r\n", timeout=20)
    term.type(key)
    # The terminal gave the signal to the whole foreground group, the child included; the
    # client passes on nothing more.
    term.wait_for(b"codes [", timeout=20)
    term.wait_for(b"]\r\n", timeout=20)
    assert b"codes [128]\r\n" in term.output
    # The client is still there, and the child still reads the terminal.
    term.type(b"finish\n")
    term.wait_for(b"line:finish\r\n", timeout=20)
    assert term.finish(timeout=20) == 4


# ---- shell ----

@pytest.mark.parametrize("script, code", [
    ("echo \"$GREETING\"; exit 0", 0),
    ("echo \"$GREETING\"; exit 3", 3),
    ("echo \"$GREETING\"; kill -TERM $$", 255),
])
def test_shell_reads_commands_and_passes_status(cli, linked, service_vars, script, code):
    service_vars("GREETING", "hi from web")
    r = cli.run("shell", "ignored", "words", input=script + "\n", env={"SHELL": "/bin/sh"})
    assert (r.code, r.out, r.err) == (code, "hi from web\n", ENTERING)


@pytest.mark.parametrize("shell, argv0", [
    (None, "/bin/sh"),
    ("", "/bin/sh"),
    ("sh", "which"),
])
def test_shell_program_and_argv0(cli, linked, shell, argv0):
    if argv0 == "which":
        argv0 = shutil.which("sh", path=cli.env["PATH"])
    r = cli.run("shell", input='tr "\\0" "\\n" < /proc/$$/cmdline\n', env={"SHELL": shell})
    assert r.code == 0, r
    assert r.out == argv0 + "\n"


def test_shell_without_link_prints_entering_line_then_failure_once(cli, emulator, user):
    r = cli.run("shell", env={"SHELL": "/bin/sh"})
    assert r.code == 1
    assert r.err.startswith(ENTERING + "error: ")
    assert r.err.count("error:") == 1
    assert emulator.recorder.requests == []


def test_shell_lookup_failure(cli, linked):
    r = cli.run("shell", env={"SHELL": "no-such-shell"})
    assert (r.code, r.err) == (1, ENTERING + 'error: exec "no-such-shell": executable file not found in $PATH\n')
