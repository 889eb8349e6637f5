"""tunnel / port-forward: local connections carried over WebSocket connections to a service port."""

import hashlib
import os
import signal
import socket
import threading
import time
from functools import partial

import pytest

from helpers import closing_factory
from routes.remote import remote_state, set_tunnel_target
from tunnel_helpers import Service, Tunnel, free_port


@pytest.fixture
def services():
    yield from closing_factory(Service)


@pytest.fixture
def tunnels(cli):
    yield from closing_factory(partial(Tunnel, cli), Tunnel.kill)


def recv_all(sock, n=None, timeout=20):
    sock.settimeout(timeout)
    chunks, total = [], 0
    while n is None or total < n:
        data = sock.recv(1 << 20)
        if not data:
            break
        chunks.append(data)
        total += len(data)
    return b"".join(chunks)


def tunnel_sessions(emulator):
    return remote_state(emulator.state)["tunnel_sessions"]


def test_forwards_concurrent_connections_byte_exact(cli, emulator, linked, services, tunnels):
    svc = services()
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port, 5432)
    local = free_port()
    t = tunnels(5432, "--local", local)
    assert t.line == f"Forwarding 127.0.0.1:{local} \u2192 web:5432 (Ctrl+C to stop)\n"

    results = {}

    def client(i):
        payload = os.urandom(512 * 1024 * (i + 1))
        with socket.create_connection(("127.0.0.1", local)) as c:
            sender = threading.Thread(target=c.sendall, args=(payload,))
            sender.start()
            got = recv_all(c, len(payload))
            sender.join()
        results[i] = hashlib.sha256(got).digest() == hashlib.sha256(payload).digest()

    threads = [threading.Thread(target=client, args=(i,)) for i in range(6)]
    for th in threads:
        th.start()
    for th in threads:
        th.join(60)
    assert results == {i: True for i in range(6)}

    sessions = tunnel_sessions(emulator)
    assert len(sessions) == 6
    for s in sessions:
        assert s["raw_query"] == "port=5432"
        assert s["service"] == linked["service"]["id"]
        assert s["environment"] == linked["environment"]["id"]
        assert s["headers"]["Authorization"] == "Bearer " + cli.config()["token"]
        assert "Sec-WebSocket-Extensions" not in s["headers"]

    code, out = t.stop(signal.SIGINT)
    assert (code, out, t.err) == (0, b"", b"")


def test_terminate_also_ends_with_success(cli, emulator, linked, services, tunnels):
    svc = services()
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port)
    local = free_port()
    t = tunnels(6379, "-l", local)
    with socket.create_connection(("127.0.0.1", local)) as c:
        c.sendall(b"ping")
        assert recv_all(c, 4) == b"ping"
        assert t.stop(signal.SIGTERM) == (0, b"")


def test_alias_and_same_local_port_by_default(cli, emulator, linked, services, tunnels):
    svc = services()
    port = free_port()
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port)
    t = tunnels(port, "--local", "0", command="port-forward")
    assert t.line == f"Forwarding 127.0.0.1:{port} \u2192 web:{port} (Ctrl+C to stop)\n"
    with socket.create_connection(("127.0.0.1", port)) as c:
        c.sendall(b"abc")
        assert recv_all(c, 3) == b"abc"
    assert t.stop()[0] == 0
    assert tunnel_sessions(emulator)[0]["raw_query"] == f"port={port}"


@pytest.mark.parametrize("port", ["0", "65536", "abc", "-1", "80.5", ""])
def test_port_must_be_a_port_number(cli, linked, port):
    r = cli.run("tunnel", "--", port)
    assert (r.code, r.out, r.err) == (1, "", "error: PORT must be a port number\n")


@pytest.mark.parametrize("port, remote", [("080", 80), ("+65535", 65535)])
def test_port_forms_accepted(cli, emulator, linked, tunnels, port, remote):
    local = free_port()
    t = tunnels(port, "--local", local)
    assert t.line == f"Forwarding 127.0.0.1:{local} \u2192 web:{remote} (Ctrl+C to stop)\n"
    assert t.stop()[0] == 0


def test_local_port_in_use(cli, linked):
    with socket.socket() as busy:
        busy.bind(("127.0.0.1", 0))
        busy.listen(1)
        port = busy.getsockname()[1]
        r = cli.run("tunnel", "5432", "--local", port)
    assert (r.code, r.out) == (1, "")
    assert r.err.startswith(f"error: listen tcp 127.0.0.1:{port}: ")


def test_service_flag_names_the_target(cli, emulator, linked, services, tunnels):
    db = emulator.state.create_service(linked["project"], "Postgres", slug="pg")
    svc = services()
    set_tunnel_target(emulator.state, db["id"], svc.port)
    local = free_port()
    t = tunnels(5432, "-s", "pg", "-l", local)
    # The line names the service as the flag gives it.
    assert t.line == f"Forwarding 127.0.0.1:{local} \u2192 pg:5432 (Ctrl+C to stop)\n"
    with socket.create_connection(("127.0.0.1", local)) as c:
        c.sendall(b"x")
        assert recv_all(c, 1) == b"x"
    assert tunnel_sessions(emulator)[0]["service"] == db["id"]
    t.stop()


def test_refused_handshake_reports_and_closes_that_connection(cli, emulator, linked, tunnels):
    local = free_port()
    t = tunnels(5432, "-l", local)   # no target: the platform refuses
    for _ in range(2):
        with socket.create_connection(("127.0.0.1", local)) as c:
            assert recv_all(c) == b""
    code, _ = t.stop()
    assert code == 0
    assert t.err == b"tunnel: nothing listens on port 5432\n" * 2


def test_text_message_closes_with_unsupported_data(cli, emulator, linked, services, tunnels):
    svc = services()
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port)
    remote_state(emulator.state)["tunnel_modes"][linked["service"]["id"]] = "text"
    local = free_port()
    t = tunnels(5432, "-l", local)
    with socket.create_connection(("127.0.0.1", local)) as c:
        assert recv_all(c) == b""
    deadline = time.time() + 5
    while tunnel_sessions(emulator)[0]["client_close_code"] is None and time.time() < deadline:
        time.sleep(0.05)
    assert tunnel_sessions(emulator)[0]["client_close_code"] == 1003
    t.stop()


def test_platform_closing_delivers_every_byte_first(cli, emulator, linked, services, tunnels):
    blob = os.urandom(3 * 1024 * 1024 + 17)

    def send_and_close(conn):
        conn.sendall(blob)

    svc = services(send_and_close)
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port)
    local = free_port()
    t = tunnels(9000, "-l", local)
    with socket.create_connection(("127.0.0.1", local)) as c:
        got = recv_all(c)   # ends when the tunnel closes the local connection
    assert got == blob
    t.stop()


def test_no_read_limit_on_tunnel_messages(cli, emulator, linked, services, tunnels):
    svc = services()
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port)
    size = 5 * 1024 * 1024 + 1
    remote_state(emulator.state)["tunnel_modes"][linked["service"]["id"]] = size
    local = free_port()
    t = tunnels(5432, "-l", local)
    with socket.create_connection(("127.0.0.1", local)) as c:
        got = recv_all(c)
    assert got == bytes(range(256)) * (size // 256) + bytes(range(size % 256))
    t.stop()


def test_grace_after_the_local_side_ends(cli, emulator, linked, services, tunnels):
    def slow_answer(conn):
        request = conn.recv(100)
        time.sleep(0.5)
        conn.sendall(b"answer to " + request)
        time.sleep(30)  # the service keeps its side open

    svc = services(slow_answer)
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port)
    local = free_port()
    t = tunnels(8080, "-l", local, env={"SKORRA_TEST_TUNNEL_GRACE": "2"})
    with socket.create_connection(("127.0.0.1", local)) as c:
        c.sendall(b"question")
        c.shutdown(socket.SHUT_WR)   # the platform is not told
        start = time.time()
        got = recv_all(c, timeout=10)
        ended = time.time() - start
    assert got == b"answer to question"
    # Closed by the grace timer, not by the service (which waits 30 s).
    assert 1.0 < ended < 8
    t.stop()


def test_one_connection_ending_leaves_the_other(cli, emulator, linked, services, tunnels):
    svc = services()
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port)
    local = free_port()
    t = tunnels(5432, "-l", local)
    a = socket.create_connection(("127.0.0.1", local))
    b = socket.create_connection(("127.0.0.1", local))
    a.sendall(b"1")
    b.sendall(b"2")
    assert recv_all(a, 1) == b"1" and recv_all(b, 1) == b"2"
    a.close()
    time.sleep(0.2)
    b.sendall(b"still here")
    assert recv_all(b, 10) == b"still here"
    b.close()
    t.stop()


def test_missing_link_or_service(cli, emulator, user):
    r = cli.run("tunnel", "5432")
    assert r.code == 1 and r.err.startswith("error: ")
    assert "Forwarding" not in r.out


def carries(sock, data, timeout=1.0):
    """Whether `data` sent on a tunnelled echo connection comes back within `timeout`."""
    try:
        sock.sendall(data)
        return recv_all(sock, len(data), timeout=timeout) == data
    except OSError:   # closed by the tunnel, or no answer in time
        return False


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


# Two limits an odd number apart: every connection takes two descriptors, so with one of them
# the table is full exactly when the next connection is accepted, and with the other when its
# WebSocket connection is opened.
# The sanitizers' own checks need a free descriptor (the vptr check opens a pipe to probe
# memory), so in a sanitized build a full table makes them report code that is sound.
@pytest.mark.skipif(bool(os.environ.get("UBSAN_OPTIONS")),
                    reason="sanitizer checks fail without a free descriptor")
@pytest.mark.parametrize("max_files", [40, 41])
def test_full_descriptor_table_pauses_accepting(cli, emulator, linked, services, tunnels,
                                                max_files):
    svc = services()
    set_tunnel_target(emulator.state, linked["service"]["id"], svc.port)
    local = free_port()
    t = tunnels(5432, "-l", local, max_files=max_files, env={"SKORRA_TEST_TUNNEL_GRACE": "0.2"})

    live = []
    while open_descriptors(t.proc.pid) < max_files - 1:
        assert len(live) < max_files, "descriptors are not used up"
        c = socket.create_connection(("127.0.0.1", local))
        assert carries(c, b"live %d" % len(live), timeout=10), f"connection {len(live)}"
        live.append(c)
    # More than fit: each waits to be accepted or is closed after its failed handshake.
    extra = [socket.create_connection(("127.0.0.1", local)) for _ in range(3)]
    for c in extra:
        assert not carries(c, b"extra")

    assert t.proc.poll() is None
    for i, c in enumerate(live):
        assert carries(c, b"still %d" % i, timeout=10), f"connection {i}"

    for c in extra + live[:4]:
        c.close()
    del live[:4]
    # Freed descriptors serve new connections again.
    deadline = time.time() + 20
    while True:
        c = socket.create_connection(("127.0.0.1", local))
        if carries(c, b"new", timeout=2):
            live.append(c)
            break
        c.close()
        assert time.time() < deadline, "no new connection was carried"
    for i, c in enumerate(live):
        assert carries(c, b"after %d" % i, timeout=10), f"connection {i}"
        c.close()

    code, _ = t.stop()
    assert code == 0
    # The only lines: handshakes that failed for want of a descriptor.
    for line in t.err.decode().splitlines():
        assert line.startswith("tunnel: ") and "Too many open files" in line, line
