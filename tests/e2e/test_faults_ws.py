"""WebSocket faults. A remote-command session under a pseudo-terminal: the connection broken in the
middle of the session or of the handshake, a message beyond the 4 MiB read limit, and refused
upgrades with and without the platform's envelope; each ends with the message and status 1, the
terminal back in the mode it had before, and the configuration file untouched. A tunnel whose
WebSocket breaks closes that one local connection and serves on."""

import os
import pty
import select
import signal
import socket
import subprocess
import termios
import threading
import time

import pytest

from conftest import BINARY
from fault_proxy import CutProxy
from routes.remote import set_tunnel_target


def exec_path(linked):
    return f"/v1/services/{linked['service']['id']}/instances/{linked['environment']['id']}/exec"


def is_raw(mode):
    return not mode[3] & (termios.ICANON | termios.ECHO | termios.ISIG)


class Session:
    """ssh with a pseudo-terminal as standard input and pipes for its output."""

    def __init__(self, cli, *args, api_url=None):
        self.master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)
        env = dict(cli.env)
        if api_url:
            env["SKORRA_API_URL"] = api_url
        self.config_before = cli.config_path.read_bytes()
        self.cli = cli
        self.proc = subprocess.Popen([BINARY, "ssh", *args], stdin=self.slave,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                     cwd=str(cli.cwd), start_new_session=True)
        self.out = b""

    def mode(self):
        return termios.tcgetattr(self.slave)

    def wait_raw(self, timeout=10):
        deadline = time.time() + timeout
        while not is_raw(self.mode()):
            assert time.time() < deadline and self.proc.poll() is None, "raw mode never came"
            time.sleep(0.01)

    def type(self, data):
        os.write(self.master, data)

    def wait_out(self, text, timeout=10):
        deadline = time.time() + timeout
        while text not in self.out:
            assert time.time() < deadline, self.out
            if select.select([self.proc.stdout], [], [], 0.1)[0]:
                chunk = self.proc.stdout.read1(65536)
                assert chunk, self.out
                self.out += chunk

    def finish(self, timeout=20):
        out, err = self.proc.communicate(timeout=timeout)
        self.out += out
        return self.proc.returncode, err.decode()

    def check_untouched(self):
        assert self.mode() == self.before
        assert self.cli.config_path.read_bytes() == self.config_before

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


@pytest.fixture
def session(cli):
    made = []

    def start(*args, **kw):
        s = Session(cli, *args, **kw)
        made.append(s)
        return s

    yield start
    for s in made:
        s.close()


@pytest.fixture
def proxy(emulator):
    p = CutProxy(emulator.port)
    yield p
    p.close()


@pytest.mark.parametrize("how", ["reset", "end"])
def test_connection_broken_mid_session(linked, session, proxy, how):
    s = session("--", "cat", api_url=proxy.url)
    s.wait_raw()
    s.type(b"hello")
    s.wait_out(b"hello")
    assert s.proc.poll() is None
    if how == "reset":
        proxy.cut()
    else:
        proxy.end()
    code, err = s.finish()
    assert code == 1
    assert err.startswith("error: ") and err.count("\n") == 1, err
    s.check_untouched()


def test_connection_broken_during_the_handshake(linked, session, proxy):
    # The answer's head stops after a few bytes: no session, and the terminal is never touched.
    proxy.cut_after = 20
    s = session("--", "cat", api_url=proxy.url)
    code, err = s.finish()
    assert code == 1
    assert err.startswith("error: ") and err.count("\n") == 1, err
    assert s.out == b""
    s.check_untouched()


def test_message_over_the_read_limit(linked, session):
    s = session("--", "big", str(4 * 1024 * 1024 + 1))
    code, err = s.finish()
    assert (code, s.out) == (1, b"")
    assert err.startswith("error: ") and err.count("\n") == 1, err
    s.check_untouched()


def test_message_at_the_read_limit(linked, session):
    s = session("--", "big", str(4 * 1024 * 1024))
    code, err = s.finish()
    assert (code, len(s.out), err) == (0, 4 * 1024 * 1024 - 1, "")
    s.check_untouched()


def test_refusal_with_envelope(emulator, linked, session):
    emulator.recorder.add_fault(method="GET", path=exec_path(linked), status=403,
                                envelope={"code": "forbidden", "message": "exec is disabled"})
    s = session("--", "cat")
    code, err = s.finish()
    assert (code, err, s.out) == (1, "error: exec is disabled\n", b"")
    s.check_untouched()


@pytest.mark.parametrize("status, body", [(401, ""), (502, "<html>bad gateway</html>")])
def test_refusal_without_envelope(emulator, linked, session, status, body):
    emulator.recorder.add_fault(method="GET", path=exec_path(linked), status=status, body=body,
                                content_type="text/html")
    s = session("--", "cat")
    code, err = s.finish()
    assert code == 1 and s.out == b""
    assert err.startswith("error: ") and err.count("\n") == 1, err
    assert str(status) in err and "not logged in" not in err
    s.check_untouched()


def test_handshake_dropped(emulator, linked, session):
    emulator.recorder.add_fault(method="GET", path=exec_path(linked), drop=True)
    s = session("--", "cat")
    code, err = s.finish()
    assert code == 1 and s.out == b""
    assert err.startswith("error: ") and err.count("\n") == 1, err
    s.check_untouched()


# ---- a tunnel whose WebSocket breaks ----

class EchoService:
    """A TCP echo server standing for the service's port."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._echo, args=(conn,), daemon=True).start()

    @staticmethod
    def _echo(conn):
        with conn:
            try:
                while data := conn.recv(65536):
                    conn.sendall(data)
            except OSError:
                pass


def round_trip(port, payload):
    c = socket.create_connection(("127.0.0.1", port), timeout=10)
    c.sendall(payload)
    got = b""
    while len(got) < len(payload):
        chunk = c.recv(65536)
        assert chunk, got
        got += chunk
    assert got == payload
    return c


def test_tunnel_connection_broken_mid_transfer(cli, emulator, linked, proxy):
    service = EchoService()
    set_tunnel_target(emulator.state, linked["service"]["id"], service.port, 6379)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        local = s.getsockname()[1]
    before = cli.config_path.read_bytes()
    env = dict(cli.env, SKORRA_API_URL=proxy.url)
    proc = subprocess.Popen([BINARY, "tunnel", "6379", "--local", str(local)], env=env,
                            cwd=str(cli.cwd), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert proc.stdout.readline().startswith(b"Forwarding 127.0.0.1:")
        first = round_trip(local, b"ping")
        proxy.cut()
        # The broken WebSocket closes its local connection, without a word.
        first.settimeout(10)
        try:
            rest = first.recv(65536)
        except ConnectionResetError:
            rest = b""
        assert rest == b""
        first.close()
        # The listener goes on: the next local connection gets a WebSocket of its own.
        round_trip(local, b"pong" * 1000).close()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        service.sock.close()
    assert (proc.returncode, out, err) == (0, b"", b"")
    assert cli.config_path.read_bytes() == before
