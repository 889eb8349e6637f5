"""The configuration file under concurrent saves and interrupted saves: it is always a whole file
that keeps every command's change; it is written through a symbolic link, never replaced by a
plain file; it lives only where the user's configuration directory is, and never leaves the
machine in an upload."""

import fcntl
import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import textwrap
import time

import pytest

from conftest import BINARY


# The lock file that saving commands take turns on stays for the next one; it holds nothing.
AFTER_A_SAVE = ["config.json", "config.json.lock"]


def config_folder_names(cli):
    return sorted(p.name for p in cli.config_path.parent.iterdir())


def run_together(cli, commands):
    """Starts every (args, cwd) at once; returns their (status, stdout, stderr) in order."""
    procs = [subprocess.Popen([BINARY, *args], cwd=str(cwd), env=cli.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) for args, cwd in commands]
    results = []
    for p in procs:
        out, err = p.communicate(timeout=60)
        results.append((p.returncode, out, err))
    return results


def test_fifty_concurrent_links_are_all_kept(cli, emulator, user, project, tmp_path):
    dirs = []
    for i in range(50):
        d = tmp_path / f"app{i:02d}"
        d.mkdir()
        dirs.append(d.resolve())
    results = run_together(cli, [(["link", "--project", project["id"]], d) for d in dirs])
    assert all(code == 0 for code, _, _ in results), [r for r in results if r[0] != 0][:3]

    # Each save read the file under the lock and added its own link to what others saved.
    config = json.loads(cli.config_path.read_text())
    assert set(config) == {"api_url", "token", "links"}
    assert config["token"] == user["token"]
    env = project["environments"][0]
    assert config["links"] == {str(d): {"project_id": project["id"], "project_name": "shop",
                                        "environment_id": env["id"], "environment": env["name"]}
                               for d in dirs}
    # No temporary file is left behind, and the file is the owner's alone.
    assert config_folder_names(cli) == AFTER_A_SAVE
    assert stat.S_IMODE(cli.config_path.stat().st_mode) == 0o600
    assert stat.S_IMODE((cli.config_path.parent / "config.json.lock").stat().st_mode) == 0o600


def test_concurrent_saving_commands_each_keep_their_change(cli, emulator, user, project, tmp_path):
    env, other_env = project["environments"][0], emulator.state.create_environment(project, "staging")
    svc = project["services"][0]
    link = {"project_id": project["id"], "project_name": "shop", "environment_id": env["id"],
            "environment": env["name"]}
    gone = [(tmp_path / f"gone{i:02d}").resolve() for i in range(16)]
    moved = [(tmp_path / f"moved{i:02d}").resolve() for i in range(4)]
    served = [(tmp_path / f"served{i:02d}").resolve() for i in range(4)]
    for d in gone + moved + served:
        d.mkdir()
    cli.write_config({"api_url": emulator.url, "token": user["token"],
                      "links": {str(d): link for d in gone + moved + served}})
    new_token = emulator.state.issue_token(user["id"])

    results = run_together(cli, [(["unlink"], d) for d in gone]
                           + [(["environment", "use", "staging"], d) for d in moved]
                           + [(["service", "link", "web"], d) for d in served]
                           + [(["login", "--token", new_token], tmp_path)])
    assert all(code == 0 for code, _, _ in results), [r for r in results if r[0] != 0][:3]

    config = cli.config()
    assert config["token"] == new_token
    assert config["links"] == {
        **{str(d): dict(link, environment_id=other_env["id"], environment="staging")
           for d in moved},
        **{str(d): dict(link, service_id=svc["id"], service="web") for d in served},
    }


def hold_lock(cli):
    """Takes the lock as a saving command in another process would; close the file to let go."""
    f = open(cli.config_path.parent / "config.json.lock", "a")
    fcntl.flock(f, fcntl.LOCK_EX)
    return f


def test_a_save_waits_for_the_lock_then_keeps_both_changes(cli, emulator, user, linked):
    held = hold_lock(cli)
    proc = subprocess.Popen([BINARY, "logout"], cwd=str(cli.cwd), env=cli.env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1)
    assert proc.poll() is None, "saved while another command held the lock"
    # The holder's own change, made while it held the lock, is what the waiting save reads.
    config = cli.config()
    config["links"]["/elsewhere"] = config["links"][str(cli.cwd)]
    cli.write_config(config)
    held.close()
    out, err = proc.communicate(timeout=30)
    assert (proc.returncode, out, err) == (0, b"Logged out\n", b"")
    config = cli.config()
    assert config["token"] == ""
    assert set(config["links"]) == {str(cli.cwd), "/elsewhere"}


def test_a_lock_held_too_long_fails_and_leaves_the_file(cli, emulator, user, linked):
    before = cli.config_path.read_bytes()
    held = hold_lock(cli)
    try:
        started = time.monotonic()
        r = cli.run("unlink")
        waited = time.monotonic() - started
    finally:
        held.close()
    lock = cli.config_path.parent / "config.json.lock"
    assert (r.code, r.out, r.err) == (
        1, "", f"error: lock {lock}: another command has held it for 10 seconds\n")
    assert 9 < waited < 30
    assert cli.config_path.read_bytes() == before


def test_reading_commands_take_no_lock(cli, emulator, user, linked):
    held = hold_lock(cli)
    try:
        r = cli.run("status", timeout=5)
    finally:
        held.close()
    assert r.code == 0, r


SHIM = textwrap.dedent(r"""
    #define _GNU_SOURCE
    #include <dlfcn.h>
    #include <errno.h>
    #include <signal.h>
    #include <stdlib.h>
    #include <string.h>
    #include <unistd.h>

    /* Interrupts the configuration save at its last step: the rename of the written temporary
       file over config.json fails, never happens because the process is killed, or comes after
       a signal sent to the process ("signal:N"). */
    int rename(const char *from, const char *to) {
        const char *mode = getenv("SHIM_RENAME");
        size_t n = strlen(to);
        if (mode && n >= 11 && strcmp(to + n - 11, "config.json") == 0) {
            if (strcmp(mode, "kill") == 0) raise(SIGKILL);
            if (strcmp(mode, "fail") == 0) { errno = EIO; return -1; }
            if (strncmp(mode, "signal:", 7) == 0) kill(getpid(), atoi(mode + 7));
        }
        int (*real)(const char *, const char *) =
            (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
        return real(from, to);
    }
""")


@pytest.fixture(scope="module")
def rename_shim(tmp_path_factory):
    gcc = shutil.which("gcc") or shutil.which("cc")
    if not gcc:
        pytest.skip("no C compiler to build the rename shim")
    folder = tmp_path_factory.mktemp("shim")
    (folder / "shim.c").write_text(SHIM)
    lib = folder / "rename_shim.so"
    subprocess.run([gcc, "-shared", "-fPIC", "-o", str(lib), str(folder / "shim.c"), "-ldl"],
                   check=True)
    return lib


def shim_env(lib, mode):
    env = {"LD_PRELOAD": str(lib), "SHIM_RENAME": mode}
    # A sanitized build wants its runtime first among the loaded libraries; the shim comes first
    # here on purpose.
    asan = os.environ.get("ASAN_OPTIONS")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return env


# Commands that save the configuration; each changes the file when its save completes.
SAVES = {
    "login": lambda emulator, user: ["login", "--token", emulator.state.issue_token(user["id"])],
    "logout": lambda emulator, user: ["logout"],
    "link": lambda emulator, user: ["link", "--project", "shop"],
    "unlink": lambda emulator, user: ["unlink"],
}


@pytest.mark.parametrize("name", sorted(SAVES))
def test_save_killed_before_the_rename_keeps_the_old_file(cli, emulator, user, linked, rename_shim,
                                                          name):
    args = SAVES[name](emulator, user)
    before = cli.config_path.read_bytes()
    r = cli.run(*args, env=shim_env(rename_shim, "kill"))
    assert r.code == -signal.SIGKILL, r
    assert cli.config_path.read_bytes() == before
    # The killed save leaves only its own, uniquely named temporary file beside the old one.
    leftovers = [n for n in config_folder_names(cli) if n not in AFTER_A_SAVE]
    assert len(leftovers) == 1 and leftovers[0].startswith("config.json.tmp"), leftovers
    # The next save goes through, replaces the file whole and removes the copy (and the token
    # in it) that the killed one left.
    r = cli.run(*args)
    assert r.code == 0, r
    after = cli.config_path.read_bytes()
    assert after != before
    json.loads(after)
    assert config_folder_names(cli) == AFTER_A_SAVE


ENDING_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]


@pytest.mark.parametrize("sig", ENDING_SIGNALS, ids=lambda s: s.name)
@pytest.mark.parametrize("name", sorted(SAVES))
def test_signal_during_a_save_ends_the_command_after_the_rename(cli, emulator, user, linked,
                                                                rename_shim, name, sig):
    args = SAVES[name](emulator, user)
    before = cli.config_path.read_bytes()

    def no_core_file():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    env = dict(cli.env, **shim_env(rename_shim, f"signal:{int(sig)}"))
    proc = subprocess.run(cli.argv(*args), env=env, cwd=str(cli.cwd), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, preexec_fn=no_core_file)
    # The signal arrived between the temporary file's creation and its rename: it ended the
    # command as it says, once the new file was whole in place and nothing was left beside it.
    assert proc.returncode == -sig, proc
    after = cli.config_path.read_bytes()
    assert after != before
    json.loads(after)
    assert config_folder_names(cli) == AFTER_A_SAVE


def test_a_save_removes_only_temporary_files_of_its_own_form(cli, emulator, user, linked):
    folder = cli.config_path.parent
    stale = ["config.json.tmp.123.456", "config.json.tmp.1.2"]
    kept = ["config.json.tmp.notes", "config.json.tmp.12.34.bak", "config.json.tmp.12",
            "config.json.tmp..5", "other.json.tmp.1.2", "config.jsonx.tmp.1.2", "config.json.bak"]
    for name in stale + kept:
        (folder / name).write_text(json.dumps({"token": user["token"]}))
    r = cli.run("logout")
    assert r.code == 0, r
    assert user["token"] not in cli.config_path.read_text()
    assert config_folder_names(cli) == sorted(AFTER_A_SAVE + kept)


@pytest.mark.parametrize("name", sorted(SAVES))
def test_failed_rename_reports_and_keeps_the_old_file(cli, emulator, user, linked, rename_shim,
                                                      name):
    args = SAVES[name](emulator, user)
    before = cli.config_path.read_bytes()
    r = cli.run(*args, env=shim_env(rename_shim, "fail"))
    assert r.code == 1, r
    assert r.err.startswith("error: rename ") and r.err.endswith(": input/output error\n"), r.err
    assert r.out == ""
    assert cli.config_path.read_bytes() == before
    assert config_folder_names(cli) == AFTER_A_SAVE


@pytest.mark.parametrize("name", sorted(SAVES))
def test_save_over_the_file_size_limit_fails_and_cleans_up(cli, emulator, user, linked, name):
    args = SAVES[name](emulator, user)
    before = cli.config_path.read_bytes()
    limit = 32  # far less than any configuration holding a token

    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    proc = subprocess.run(cli.argv(*args), env=cli.env, cwd=str(cli.cwd), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                          preexec_fn=limit_file_size)
    err = proc.stderr.decode()
    assert proc.returncode == 1, (proc.returncode, err)
    assert err.startswith("error: write ") and err.endswith(": file too large\n"), err
    # No temporary file (and no token in one) stays behind; the old file is untouched.
    assert config_folder_names(cli) == AFTER_A_SAVE
    assert cli.config_path.read_bytes() == before


# ---- where the file lives ----

@pytest.mark.parametrize("xdg", [".config", "cfg", "./.config"])
def test_relative_config_home_falls_back_to_the_home_directory(cli, emulator, user, xdg):
    token = emulator.state.issue_token(user["id"])
    env = {"XDG_CONFIG_HOME": xdg}
    r = cli.run("login", "--token", token, env=env)
    assert r.code == 0, r
    # The token went to $HOME/.config, not into the working directory (which `up` would pack).
    assert cli.config()["token"] == token
    assert list(cli.cwd.iterdir()) == []
    # The sign-in holds in every directory.
    sub = cli.cwd / "sub"
    sub.mkdir()
    r = cli.run("whoami", env=env, cwd=sub)
    assert r.code == 0, r
    assert emulator.recorder.requests[-1]["headers"]["Authorization"] == "Bearer " + token


@pytest.mark.parametrize("env", [
    {"HOME": "home", "XDG_CONFIG_HOME": None},
    {"HOME": "home", "XDG_CONFIG_HOME": ""},
    {"HOME": ".", "XDG_CONFIG_HOME": ".config"},
])
def test_relative_home_counts_as_unset(cli, emulator, user, env):
    (cli.cwd / "home").mkdir()
    for args in (["whoami"], ["login", "--token", emulator.state.issue_token(user["id"])]):
        r = cli.run(*args, env=env)
        assert (r.code, r.out, r.err) == (
            1, "", "error: neither $XDG_CONFIG_HOME nor $HOME are defined\n"), (args, r)
    assert [p.name for p in cli.cwd.rglob("*")] == ["home"]
    assert emulator.recorder.requests == []


def test_explicit_config_path_is_taken_as_given(cli, emulator, user):
    token = emulator.state.issue_token(user["id"])
    r = cli.run("login", "--token", token, env={"SKORRA_CONFIG": "mine.json", "HOME": "home"})
    assert r.code == 0, r
    assert json.loads((cli.cwd / "mine.json").read_text())["token"] == token


# ---- a file that is a symbolic link, or no file at all ----

@pytest.mark.parametrize("target", ["absolute", "relative"])
def test_saves_write_through_a_symbolic_link(cli, emulator, user, linked, tmp_path, target):
    real = tmp_path / "dotfiles" / "skorra.json"
    real.parent.mkdir()
    real.write_bytes(cli.config_path.read_bytes())
    cli.config_path.unlink()
    cli.config_path.symlink_to(real if target == "absolute" else os.path.relpath(real, cli.config_path.parent))

    r = cli.run("logout")
    assert (r.code, r.out) == (0, "Logged out\n"), r
    assert cli.config_path.is_symlink()
    assert json.loads(real.read_text())["token"] == ""
    assert stat.S_IMODE(real.stat().st_mode) == 0o600
    # Lock and temporary file live beside the file itself; the link's folder holds only the link.
    assert sorted(p.name for p in real.parent.iterdir()) == ["skorra.json", "skorra.json.lock"]
    assert config_folder_names(cli) == ["config.json"]

    token = emulator.state.issue_token(user["id"])
    r = cli.run("login", "--token", token)
    assert r.code == 0, r
    assert cli.config_path.is_symlink()
    assert json.loads(real.read_text())["token"] == token


@pytest.mark.parametrize("kind", ["fifo", "device"])
def test_a_path_that_is_no_regular_file_fails_at_once(cli, emulator, tmp_path, kind):
    path = tmp_path / "config-fifo"
    if kind == "fifo":
        os.mkfifo(path)
    else:
        path = "/dev/zero"
    for args in (["whoami"], ["status"], ["logout"]):
        r = cli.run(*args, env={"SKORRA_CONFIG": str(path)}, timeout=10)
        assert (r.code, r.out, r.err) == (1, "", f"error: read {path}: not a regular file\n"), args


# ---- directory paths the file cannot hold ----

@pytest.mark.parametrize("command", [["link", "--project", "shop"], ["init"]])
def test_a_directory_path_that_is_not_utf8_is_never_linked(cli, emulator, user, project, command):
    bad = os.path.join(os.fsencode(cli.cwd), b"app\xff")
    os.mkdir(bad)
    before = cli.config_path.read_bytes()
    proc = subprocess.run([BINARY, *command], cwd=bad, env=cli.env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    assert (proc.returncode, proc.stdout) == (1, b""), proc
    assert proc.stderr == (b'error: cannot link "' + os.fsencode(cli.cwd) + b'/app\\xff": its '
                           b"path is not valid UTF-8, which the configuration file cannot hold\n")
    assert cli.config_path.read_bytes() == before
    # Nothing was created on the platform that no link could reach.
    assert not [r for r in emulator.recorder.requests if r["method"] == "POST"]
    status = subprocess.run([BINARY, "status"], cwd=bad, env=cli.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60)
    assert status.stderr == b"error: no project linked to this directory; run `skorra link`\n"


# ---- the file never travels in an upload ----

def uploaded_names(emulator):
    [upload] = emulator.state.family("deploy_uploads").values()
    return sorted(e["name"] for e in upload["entries"])


def test_up_leaves_out_a_configuration_file_inside_the_directory(cli, emulator, user, linked):
    # The file, its lock and a temporary file a killed save left behind, all in the project.
    inside = cli.cwd / "settings" / "skorra.json"
    inside.parent.mkdir()
    inside.write_bytes(cli.config_path.read_bytes())
    (inside.parent / "skorra.json.tmp.123.456").write_bytes(inside.read_bytes())
    (inside.parent / "skorra.json.lock").write_bytes(b"")
    (cli.cwd / "app.py").write_text("print('hi')\n")
    # Any other name for the same file counts too.
    os.link(inside, cli.cwd / "backup.json")
    r = cli.run("up", "--detach", env={"SKORRA_CONFIG": str(inside)})
    assert r.code == 0, r
    assert uploaded_names(emulator) == ["app.py", "settings"]
    lines = r.err.splitlines()
    assert (f"Leaving out {cli.cwd}/backup.json: it is the configuration file in use, which holds "
            "the sign-in token") in lines
    assert (f"Leaving out {inside}: it is the configuration file in use, which holds the sign-in "
            "token") in lines
    assert (f"Leaving out {inside}.tmp.123.456: it is a lock or temporary file of the "
            "configuration file in use") in lines
    assert (f"Leaving out {inside}.lock: it is a lock or temporary file of the configuration "
            "file in use") in lines


def test_up_in_the_home_directory_leaves_out_the_default_configuration(cli, emulator, user,
                                                                        linked):
    # The default location under $HOME, deployed from $HOME itself.
    home = cli.home.resolve()
    cfg = cli.config()
    cfg["links"][str(home)] = cfg["links"][str(cli.cwd)]
    cli.write_config(cfg)
    (home / "notes.txt").write_text("mine\n")
    r = cli.run("up", "--detach", env={"XDG_CONFIG_HOME": None}, cwd=home)
    assert r.code == 0, r
    names = uploaded_names(emulator)
    assert "notes.txt" in names
    assert not [n for n in names if n.startswith(".config/skorra/config.json")], names
    assert f"Leaving out {home}/.config/skorra/config.json: it is the configuration file" in r.err
