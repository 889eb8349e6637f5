"""The pieces of the tunnel tests: a local TCP service standing for the service's port and
`skorra tunnel` running in the background."""

import signal
import socket
import subprocess
import threading


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def echo(conn):
    while True:
        data = conn.recv(65536)
        if not data:
            return
        conn.sendall(data)


class Service:
    """A TCP server on 127.0.0.1 standing for the service's port; `handler(conn)` per connection."""

    def __init__(self, handler=echo):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.handler = handler
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._run, args=(conn,), daemon=True).start()

    def _run(self, conn):
        try:
            self.handler(conn)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.sock.close()


class Tunnel:
    """`skorra tunnel` running in the background, with its forwarding line read."""

    def __init__(self, cli, *args, env=None, command="tunnel", max_files=None):
        full_env = dict(cli.env, **(env or {}))
        argv = cli.argv(command, *args)
        if max_files is not None:
            # The descriptor limit of the tunnel's own process (prlimit execs it in place).
            argv = ["prlimit", f"--nofile={max_files}", "--", *argv]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=full_env, cwd=str(cli.cwd))
        self.line = self.proc.stdout.readline().decode()
        self.err = b""

    def stop(self, sig=signal.SIGINT):
        self.proc.send_signal(sig)
        out, err = self.proc.communicate(timeout=10)
        self.err += err
        return self.proc.returncode, out

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
