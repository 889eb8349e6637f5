"""The configuration file under concurrent saves and interrupted saves: it is always a whole file,
either the one before or one that a save wrote in full; and it lives only where the user's
configuration directory is."""

import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import textwrap

import pytest

from conftest import BINARY


def config_folder_names(cli):
    return sorted(p.name for p in cli.config_path.parent.iterdir())


def test_fifty_concurrent_links_leave_a_whole_file(cli, emulator, user, project, tmp_path):
    dirs = []
    for i in range(50):
        d = tmp_path / f"app{i:02d}"
        d.mkdir()
        dirs.append(d.resolve())
    procs = [subprocess.Popen([BINARY, "link", "--project", project["id"]], cwd=str(d),
                              env=cli.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
             for d in dirs]
    results = [(p.wait(60), p.stdout.read(), p.stderr.read()) for p in procs]
    for p in procs:
        p.stdout.close()
        p.stderr.close()
    assert all(code == 0 for code, _, _ in results), [r for r in results if r[0] != 0][:3]

    # Every save wrote the whole record it had read; the last rename decides which.
    config = json.loads(cli.config_path.read_text())
    assert set(config) == {"api_url", "token", "links"}
    assert config["token"] == user["token"]
    assert 1 <= len(config["links"]) <= 50
    env = project["environments"][0]
    for path, link in config["links"].items():
        assert path in {str(d) for d in dirs}
        assert link == {"project_id": project["id"], "project_name": "shop",
                        "environment_id": env["id"], "environment": env["name"]}
    # No temporary file is left behind, and the file is the owner's alone.
    assert config_folder_names(cli) == ["config.json"]
    assert stat.S_IMODE(cli.config_path.stat().st_mode) == 0o600


SHIM = textwrap.dedent(r"""
    #define _GNU_SOURCE
    #include <dlfcn.h>
    #include <errno.h>
    #include <signal.h>
    #include <stdlib.h>
    #include <string.h>

    /* Interrupts the configuration save at its last step: the rename of the written temporary
       file over config.json either fails or never happens because the process is killed. */
    int rename(const char *from, const char *to) {
        const char *mode = getenv("SHIM_RENAME");
        size_t n = strlen(to);
        if (mode && n >= 11 && strcmp(to + n - 11, "config.json") == 0) {
            if (strcmp(mode, "kill") == 0) raise(SIGKILL);
            if (strcmp(mode, "fail") == 0) { errno = EIO; return -1; }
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
    leftovers = [n for n in config_folder_names(cli) if n != "config.json"]
    assert len(leftovers) == 1 and leftovers[0].startswith("config.json.tmp"), leftovers
    # The next save goes through and replaces the file whole.
    r = cli.run(*args)
    assert r.code == 0, r
    after = cli.config_path.read_bytes()
    assert after != before
    json.loads(after)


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
    assert config_folder_names(cli) == ["config.json"]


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
    assert config_folder_names(cli) == ["config.json"]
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
