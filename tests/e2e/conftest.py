"""Fixtures for the end-to-end tests: the emulator on a free port, an isolated home directory per
test, and a runner for the real binary."""

import json
import os
import subprocess
import sys
from functools import partial
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "platform"))

from emulator import Emulator  # noqa: E402
from helpers import closing_factory  # noqa: E402
from terminal import Terminal  # noqa: E402

BINARY = os.environ.get("SKORRA_BIN") or str(ROOT / "build" / "skorra")


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout.decode("utf-8", "replace")
        self.err = proc.stderr.decode("utf-8", "replace")
        self.out_bytes = proc.stdout

    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return f"Result(code={self.code}, out={self.out!r}, err={self.err!r})"


class Cli:
    """Runs the binary with a private HOME, configuration directory and working directory."""

    def __init__(self, tmp_path, emulator):
        self.home = tmp_path / "home"
        self.home.mkdir()
        self.cwd = tmp_path / "work"
        self.cwd.mkdir()
        self.cwd = self.cwd.resolve()
        self.emulator = emulator
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "SKORRA_API_URL": emulator.url if emulator else "http://127.0.0.1:9",
            "SKORRA_NO_BROWSER": "1",
            "TZ": "UTC",
            "LANG": "C.UTF-8",
        }
        # A sanitized build (scripts/test --sanitize) reads its settings from these.
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if os.environ.get(name):
                self.env[name] = os.environ[name]

    @property
    def config_path(self):
        return Path(self.env.get("SKORRA_CONFIG") or Path(self.env["XDG_CONFIG_HOME"]) / "skorra" / "config.json")

    def config(self):
        return json.loads(self.config_path.read_text())

    def write_config(self, data):
        self.config_path.parent.mkdir(parents=True, exist_ok=True)
        self.config_path.write_text(json.dumps(data, indent=2))

    def argv(self, *args):
        return [BINARY, *map(str, args)]

    def run(self, *args, input=None, env=None, cwd=None, timeout=60):
        full_env = dict(self.env)
        for k, v in (env or {}).items():
            if v is None:
                full_env.pop(k, None)
            else:
                full_env[k] = v
        data = input.encode() if isinstance(input, str) else input
        proc = subprocess.run(
            self.argv(*args),
            input=data if data is not None else b"",
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=full_env,
            cwd=str(cwd or self.cwd),
            timeout=timeout,
        )
        return Result(proc)


@pytest.fixture
def emulator():
    emu = Emulator().start()
    yield emu
    emu.stop()


@pytest.fixture
def cli(tmp_path, emulator):
    return Cli(tmp_path, emulator)


@pytest.fixture
def terminal(cli):
    """Starts the binary on pseudo-terminals of its own (see terminal.Terminal); each is closed at
    teardown."""
    yield from closing_factory(partial(Terminal, cli))


@pytest.fixture
def user(cli, emulator):
    """A signed-in user: the emulator knows them and the configuration holds their token."""
    u, token = emulator.state.sign_up("dev@example.com", "secret-pass", "Dev")
    cli.write_config({"api_url": emulator.url, "token": token, "links": {}})
    u = dict(u, token=token)
    return u


@pytest.fixture
def project(emulator, user):
    """A project of the user's workspace with one service, "web"."""
    state = emulator.state
    p = state.create_project(user["_workspace"], "shop")
    state.create_service(p, "web")
    return p


@pytest.fixture
def linked(cli, emulator, user, project):
    """The working directory linked to the project's base environment and its "web" service."""
    env = project["environments"][0]
    svc = project["services"][0]
    cfg = cli.config()
    cfg["links"][str(cli.cwd)] = {
        "project_id": project["id"],
        "project_name": project["name"],
        "environment_id": env["id"],
        "environment": env["name"],
        "service_id": svc["id"],
        "service": svc["name"],
    }
    cli.write_config(cfg)
    return {"project": project, "environment": env, "service": svc}
