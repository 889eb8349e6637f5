"""connect: the database client started against a tunnel on a free loopback port."""

import json
import os
import signal
import subprocess
import time

import pytest

from conftest import BINARY
from helpers import drop_service
from routes.remote import remote_state, set_tunnel_target
from routes.variables import store
from tunnel_helpers import Service

# Stands for psql, mysql, redis-cli and mongosh: reports how it was started, checks that the
# tunnel carries bytes, and ends as the test asks.
FAKE_CLIENT = r'''#!/usr/bin/python3
import json, os, socket, sys, time
from urllib.parse import urlsplit
name = os.path.basename(sys.argv[0])
args = sys.argv[1:]
if name in ("psql", "mongosh"):
    port = urlsplit(args[0]).port
else:
    port = int(args[args.index("-P" if name == "mysql" else "-p") + 1])
with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
    c.sendall(b"ping")
    tunnel = c.recv(4) == b"ping"
report = {"name": name, "argv0": sys.argv[0], "args": args, "port": port, "tunnel": tunnel,
          "env": {k: os.environ.get(k) for k in ("PGPASSWORD", "MYSQL_PWD", "REDISCLI_AUTH")}}
with open(os.environ["FAKE_REPORT"], "w") as f:
    json.dump(report, f)
time.sleep(float(os.environ.get("FAKE_SLEEP", "0")))
sys.exit(int(os.environ.get("FAKE_EXIT", "0")))
'''

NO_SERVICE = ("no service linked; name one (`skorra connect SERVICE`) or link one with "
              "`skorra service link NAME`")


@pytest.fixture
def db(cli, emulator, linked, tmp_path):
    """Fake clients first on PATH, an echo server behind every tunnel of the linked service."""
    bindir = tmp_path / "bin"
    bindir.mkdir()
    for name in ("psql", "mysql", "redis-cli", "mongosh"):
        path = bindir / name
        path.write_text(FAKE_CLIENT)
        path.chmod(0o755)
    cli.env["PATH"] = f"{bindir}:{cli.env['PATH']}"
    cli.env["FAKE_REPORT"] = str(tmp_path / "report.json")
    srv = Service()
    set_tunnel_target(emulator.state, linked["service"]["id"], srv.port)

    class Db:
        def set(self, **variables):
            scope = store(emulator.state, linked["environment"]["id"], linked["service"]["id"])
            for name, value in variables.items():
                scope[name] = {"value": value, "sealed": value is None}

        def report(self):
            return json.loads((tmp_path / "report.json").read_text())

        def tunnel_ports(self):
            return [s["port"] for s in remote_state(emulator.state)["tunnel_sessions"]]

    yield Db()
    srv.close()


@pytest.mark.parametrize("url, name, args, env, remote", [
    ("postgres://alice:s3cret@db.internal:6543/shop?sslmode=require", "psql",
     ["postgres://alice@127.0.0.1:{P}/shop?sslmode=require"], {"PGPASSWORD": "s3cret"}, 6543),
    ("POSTGRESQL://db.internal/shop", "psql",
     ["postgresql://127.0.0.1:{P}/shop"], {}, 5432),
    ("mysql://bob:p%40ss@mysql:3307/app", "mysql",
     ["-h", "127.0.0.1", "-P", "{P}", "-u", "bob", "app"], {"MYSQL_PWD": "p@ss"}, 3307),
    ("mysql://mysql/", "mysql",
     ["-h", "127.0.0.1", "-P", "{P}", "-u", ""], {}, 3306),
    ("redis://:rpass@redis:6379/2", "redis-cli",
     ["-h", "127.0.0.1", "-p", "{P}"], {"REDISCLI_AUTH": "rpass"}, 6379),
    ("rediss://carol:rpass@redis", "redis-cli",
     ["-h", "127.0.0.1", "-p", "{P}", "--user", "carol"], {"REDISCLI_AUTH": "rpass"}, 6379),
    ("redis://carol@redis", "redis-cli",
     ["-h", "127.0.0.1", "-p", "{P}"], {}, 6379),
    ("mongodb://u:p@mongo/admin?authSource=admin", "mongosh",
     ["mongodb://u:p@127.0.0.1:{P}/admin?authSource=admin"], {}, 27017),
])
def test_starts_the_client_against_the_tunnel(cli, db, url, name, args, env, remote):
    db.set(DATABASE_URL=url)
    r = cli.run("connect")
    assert (r.code, r.out, r.err) == (0, "", "")
    rep = db.report()
    port = rep["port"]
    assert rep["name"] == name
    assert rep["argv0"].endswith("/" + name)
    assert rep["args"] == [a.replace("{P}", str(port)) for a in args]
    assert rep["tunnel"] is True
    expected = {"PGPASSWORD": None, "MYSQL_PWD": None, "REDISCLI_AUTH": None, **env}
    assert rep["env"] == expected
    assert db.tunnel_ports() == [remote]


def test_postgres_password_never_on_the_command_line(cli, db):
    db.set(DATABASE_URL="postgres://:hunter2@db/shop")
    r = cli.run("connect")
    assert r.code == 0, r
    rep = db.report()
    assert rep["args"] == [f"postgres://127.0.0.1:{rep['port']}/shop"]
    assert rep["env"]["PGPASSWORD"] == "hunter2"


def test_first_usable_variable_wins_and_scheme_decides(cli, db):
    db.set(DATABASE_URL=None, MYSQL_URL="", REDIS_URL="mysql://m/x", MONGO_URL="redis://r")
    assert cli.run("connect").code == 0
    assert db.report()["name"] == "mysql"


def test_no_usable_variable(cli, db):
    db.set(DATABASE_URL="mongodb+srv://cluster/x", REDIS_URL="http://example.com", MONGO_URL="%zz")
    r = cli.run("connect")
    assert (r.code, r.err) == (
        1, "error: this service has no DATABASE_URL, MYSQL_URL, REDIS_URL or MONGO_URL variable\n")


@pytest.mark.parametrize("url, remote", [("postgres://a:b@db/shop", "5432"),
                                         ("postgres://a:b@db:0006543/shop", "6543"),
                                         # No range test: the URL's port, never the default.
                                         ("postgres://a:b@db:12345678901/shop", "12345678901")])
def test_client_not_installed(cli, db, tmp_path, url, remote):
    db.set(DATABASE_URL=url)
    (tmp_path / "empty").mkdir()
    r = cli.run("connect", env={"PATH": str(tmp_path / "empty")})
    assert (r.code, r.out) == (1, "")
    assert r.err == (f"error: psql is not installed; install it, or use `skorra tunnel {remote}` "
                     "with your own client\n")


@pytest.mark.parametrize("variable, url, program", [
    ("DATABASE_URL", "postgres://u:se%00cret@db:5432/app", "psql"),
    ("MYSQL_URL", "mysql://u@db:3306/ap%00p", "mysql"),
])
def test_decoded_nul_starts_no_client(cli, db, variable, url, program):
    db.set(**{variable: url})
    r = cli.run("connect")
    assert (r.code, r.out) == (1, ""), r
    assert r.err == f"error: {variable} holds a NUL byte (%00), which cannot be passed to {program}\n"
    assert not os.path.exists(cli.env["FAKE_REPORT"])


@pytest.mark.parametrize("code", [3, 1])
def test_exit_status_passes_on(cli, db, code):
    db.set(DATABASE_URL="redis://r")
    r = cli.run("connect", env={"FAKE_EXIT": str(code)})
    assert (r.code, r.out, r.err) == (code, "", "")


def test_user_environment_and_url_password(cli, db):
    db.set(DATABASE_URL="postgres://a:fromurl@db/shop")
    cli.run("connect", env={"PGPASSWORD": "mine"})
    assert db.report()["env"]["PGPASSWORD"] == "fromurl"
    db.set(DATABASE_URL="postgres://a@db/shop")
    cli.run("connect", env={"PGPASSWORD": "mine"})
    assert db.report()["env"]["PGPASSWORD"] == "mine"


def test_interrupt_is_left_to_the_client(cli, db):
    db.set(DATABASE_URL="redis://r")
    env = dict(cli.env, FAKE_SLEEP="1.5")
    proc = subprocess.Popen([BINARY, "connect"], env=env, cwd=str(cli.cwd),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    report = cli.env["FAKE_REPORT"]
    deadline = time.time() + 10
    while not os.path.exists(report) and time.time() < deadline:
        time.sleep(0.05)
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=10)
    # Still running after the interrupt: it ends with the client's status.
    assert (proc.returncode, out, err) == (0, b"", b"")


def test_service_argument_and_missing_service(cli, emulator, db, linked, tmp_path):
    other = emulator.state.create_service(linked["project"], "Cache")
    store(emulator.state, linked["environment"]["id"], other["id"])["REDIS_URL"] = {
        "value": "redis://cache", "sealed": False}
    set_tunnel_target(emulator.state, other["id"], 1)  # never reached: the client is missing
    (tmp_path / "empty").mkdir()
    r = cli.run("connect", "cache", env={"PATH": str(tmp_path / "empty")})
    assert r.err == ("error: redis-cli is not installed; install it, or use `skorra tunnel 6379` "
                     "with your own client\n")

    r = cli.run("connect", "nope")
    assert (r.code, r.err) == (1, 'error: service "nope" not found in shop\n')

    drop_service(cli)
    r = cli.run("connect")
    assert (r.code, r.err) == (1, f"error: {NO_SERVICE}\n")
