"""The client on a pseudo-terminal of its own, for the tests of what it does on a terminal: raw
mode, prompts without echo, keys that raise signals, modes restored on every way out."""

import fcntl
import os
import pty
import select
import struct
import subprocess
import termios
import threading
import time


def is_raw(mode):
    return not mode[3] & (termios.ICANON | termios.ECHO | termios.ISIG)


class Terminal:
    """The binary in a new session with a pseudo-terminal as standard input, 100 columns by 30
    rows unless told.

    The terminal is standard output and error too unless `stdout` or `stderr` names something
    else (a file, subprocess.PIPE; piped output is read by `finish` into `out` and `err`). With
    `controlling` it is the session's controlling terminal, so that keys such as Ctrl+C raise
    signals; without, the program has no controlling terminal at all. `output` is what the
    terminal showed, read as it comes."""

    def __init__(self, cli, *args, stdout=None, stderr=None, controlling=True, env=None,
                 cols=100, rows=30):
        self.master, self.slave = pty.openpty()
        self.resize(cols, rows)
        self.before = termios.tcgetattr(self.slave)
        self.out = b""
        self.err = b""
        self._output = bytearray()
        self._lock = threading.Lock()

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            cli.argv(*args), stdin=self.slave,
            stdout=self.slave if stdout is None else stdout,
            stderr=self.slave if stderr is None else stderr,
            env=dict(cli.env, **(env or {})), cwd=str(cli.cwd), start_new_session=True,
            preexec_fn=take_terminal if controlling else None)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                if select.select([self.master], [], [], 0.1)[0]:
                    data = os.read(self.master, 65536)
                    with self._lock:
                        self._output += data
                elif self.proc.poll() is not None:
                    return
            except OSError:
                return

    @property
    def output(self):
        with self._lock:
            return bytes(self._output)

    def resize(self, cols, rows):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def mode(self):
        return termios.tcgetattr(self.slave)

    def type(self, data):
        os.write(self.master, data)

    def wait_for(self, text, timeout=10):
        """Waits until the terminal has shown `text`."""
        deadline = time.time() + timeout
        while True:
            reading = self._reader.is_alive()
            if text in self.output:
                return
            if not reading:
                raise AssertionError(f"the program ended before {text!r}: {self.output!r}")
            if time.time() >= deadline:
                raise AssertionError(f"{text!r} not seen in {self.output!r}")
            time.sleep(0.02)

    def wait_mode(self, wanted, timeout=10):
        """Waits, while the program runs, until the terminal's mode passes `wanted(mode)`."""
        deadline = time.time() + timeout
        while not wanted(self.mode()):
            assert time.time() < deadline and self.proc.poll() is None, \
                f"the terminal's mode never came: {self.mode()}"
            time.sleep(0.01)

    def finish(self, timeout=10):
        """Waits for the end and the terminal's last output; returns the exit status."""
        out, err = self.proc.communicate(timeout=timeout)
        self.out += out or b""
        self.err += err or b""
        self._reader.join(2)
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._reader.join(2)
        os.close(self.master)
        os.close(self.slave)
