"""WebSocket faults. A remote-command session under a pseudo-terminal: the connection broken in the
middle of the session or of the handshake, a message beyond the 4 MiB read limit, and refused
upgrades with and without the platform's envelope; each ends with the message and status 1, the
terminal back in the mode it had before, and the configuration file untouched. A tunnel whose
WebSocket breaks closes that one local connection and serves on."""

import select
import signal
import socket
import subprocess
import time
from functools import partial

import pytest

from fault_proxy import CutProxy
from helpers import closing_factory, instance_path
from routes.remote import set_tunnel_target
from terminal import Terminal, is_raw
from tunnel_helpers import Service, Tunnel, free_port


def exec_path(linked):
    return instance_path(linked) + "/exec"


class Session(Terminal):
    """ssh with a pseudo-terminal as standard input and pipes for its output."""

    def __init__(self, cli, *args, api_url=None):
        self.cli = cli
        self.config_before = cli.config_path.read_bytes()
        super().__init__(cli, "ssh", *args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         controlling=False, env={"SKORRA_API_URL": api_url} if api_url else None)

    def wait_raw(self):
        self.wait_mode(is_raw)

    def wait_out(self, text, timeout=10):
        deadline = time.time() + timeout
        while text not in self.out:
            assert time.time() < deadline, self.out
            if select.select([self.proc.stdout], [], [], 0.1)[0]:
                chunk = self.proc.stdout.read1(65536)
                assert chunk, self.out
                self.out += chunk

    def outcome(self, timeout=20):
        """(exit status, standard error) once the session has ended."""
        code = self.finish(timeout)
        return code, self.err.decode()

    def check_untouched(self):
        assert self.mode() == self.before
        assert self.cli.config_path.read_bytes() == self.config_before


@pytest.fixture
def session(cli):
    yield from closing_factory(partial(Session, cli))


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
    code, err = s.outcome()
    assert code == 1
    assert err.startswith("error: ") and err.count("\n") == 1, err
    s.check_untouched()


def test_connection_broken_during_the_handshake(linked, session, proxy):
    # The answer's head stops after a few bytes: no session, and the terminal is never touched.
    proxy.cut_after = 20
    s = session("--", "cat", api_url=proxy.url)
    code, err = s.outcome()
    assert code == 1
    assert err.startswith("error: ") and err.count("\n") == 1, err
    assert s.out == b""
    s.check_untouched()


def test_message_over_the_read_limit(linked, session):
    s = session("--", "big", str(4 * 1024 * 1024 + 1))
    code, err = s.outcome()
    assert (code, s.out) == (1, b"")
    assert err.startswith("error: ") and err.count("\n") == 1, err
    s.check_untouched()


def test_message_at_the_read_limit(linked, session):
    s = session("--", "big", str(4 * 1024 * 1024))
    code, err = s.outcome()
    assert (code, len(s.out), err) == (0, 4 * 1024 * 1024 - 1, "")
    s.check_untouched()


def test_refusal_with_envelope(emulator, linked, session):
    emulator.recorder.add_fault(method="GET", path=exec_path(linked), status=403,
                                envelope={"code": "forbidden", "message": "exec is disabled"})
    s = session("--", "cat")
    code, err = s.outcome()
    assert (code, err, s.out) == (1, "error: exec is disabled\n", b"")
    s.check_untouched()


@pytest.mark.parametrize("status, body", [(401, ""), (502, "<html>bad gateway</html>")])
def test_refusal_without_envelope(emulator, linked, session, status, body):
    emulator.recorder.add_fault(method="GET", path=exec_path(linked), status=status, body=body,
                                content_type="text/html")
    s = session("--", "cat")
    code, err = s.outcome()
    assert code == 1 and s.out == b""
    assert err.startswith("error: ") and err.count("\n") == 1, err
    assert str(status) in err and "not logged in" not in err
    s.check_untouched()


def test_handshake_dropped(emulator, linked, session):
    emulator.recorder.add_fault(method="GET", path=exec_path(linked), drop=True)
    s = session("--", "cat")
    code, err = s.outcome()
    assert code == 1 and s.out == b""
    assert err.startswith("error: ") and err.count("\n") == 1, err
    s.check_untouched()


# ---- a tunnel whose WebSocket breaks ----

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
    service = Service()
    set_tunnel_target(emulator.state, linked["service"]["id"], service.port, 6379)
    local = free_port()
    before = cli.config_path.read_bytes()
    tunnel = Tunnel(cli, "6379", "--local", local, env={"SKORRA_API_URL": proxy.url})
    try:
        assert tunnel.line.startswith("Forwarding 127.0.0.1:")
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
        code, out = tunnel.stop(signal.SIGINT)
    finally:
        tunnel.kill()
        service.close()
    assert (code, out, tunnel.err) == (0, b"", b"")
    assert cli.config_path.read_bytes() == before
