"""Secret prompts on a real terminal: no echo, the answer untrimmed, and the terminal's modes back
as they were on every way out, an interrupt included."""

import os
import pty
import select
import signal
import subprocess
import termios
import time

from conftest import BINARY


class Terminal:
    """The client on its own pseudo-terminal, as the controlling terminal of a new session."""

    def __init__(self, cli, *args):
        self.master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen(
            [BINARY, *args], stdin=self.slave, stdout=self.slave, stderr=self.slave,
            env=cli.env, cwd=str(cli.cwd), start_new_session=True,
            preexec_fn=lambda: __import__("fcntl").ioctl(0, termios.TIOCSCTTY, 0))
        self.seen = b""

    def read_until(self, text, timeout=10):
        deadline = time.time() + timeout
        while text not in self.seen and time.time() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.seen += os.read(self.master, 4096)
                except OSError:
                    break
        assert text in self.seen, self.seen
        return self.seen

    def wait_for_echo_off(self, timeout=5):
        # The label comes first; echo goes off just after it.
        deadline = time.time() + timeout
        while termios.tcgetattr(self.slave)[3] & termios.ECHO and time.time() < deadline:
            time.sleep(0.02)
        assert not termios.tcgetattr(self.slave)[3] & termios.ECHO

    def type(self, data):
        os.write(self.master, data)

    def finish(self, timeout=10):
        code = self.proc.wait(timeout)
        # Drain what is left so nothing blocks, then look at the terminal's modes.
        while select.select([self.master], [], [], 0.05)[0]:
            try:
                if not os.read(self.master, 4096):
                    break
            except OSError:
                break
        after = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        return code, after


def test_password_is_not_echoed_and_keeps_its_blanks(cli, emulator):
    emulator.state.sign_up("pty@example.com", "  spaced secret  ")
    term = Terminal(cli, "login", "--email", "pty@example.com")
    term.read_until(b"Password: ")
    term.wait_for_echo_off()
    term.type(b"  spaced secret  \r")
    term.read_until(b"Logged in to")
    code, after = term.finish()
    assert code == 0
    assert b"spaced secret" not in term.seen
    assert after == term.before


def test_interrupt_during_the_password_restores_the_terminal(cli, emulator):
    term = Terminal(cli, "login", "--email", "pty@example.com")
    term.read_until(b"Password: ")
    term.wait_for_echo_off()
    term.type(b"half-typed\x03")
    code, after = term.finish()
    assert code == -signal.SIGINT
    assert after[3] & termios.ECHO
    assert after == term.before
    assert not cli.config_path.exists()
