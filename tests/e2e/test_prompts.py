"""Secret prompts on a real terminal: no echo, the answer untrimmed, and the terminal's modes back
as they were on every way out, an interrupt included."""

import signal
import termios


def echo_off(mode):
    return not mode[3] & termios.ECHO


def test_password_is_not_echoed_and_keeps_its_blanks(cli, emulator, terminal):
    emulator.state.sign_up("pty@example.com", "  spaced secret  ")
    term = terminal("login", "--email", "pty@example.com")
    term.wait_for(b"Password: ")
    # The label comes first; echo goes off just after it.
    term.wait_mode(echo_off)
    term.type(b"  spaced secret  \r")
    term.wait_for(b"Logged in to")
    code = term.finish()
    after = term.mode()
    assert code == 0
    assert b"spaced secret" not in term.output
    assert after == term.before


def test_interrupt_during_the_password_restores_the_terminal(cli, emulator, terminal):
    term = terminal("login", "--email", "pty@example.com")
    term.wait_for(b"Password: ")
    term.wait_mode(echo_off)
    term.type(b"half-typed\x03")
    code = term.finish()
    after = term.mode()
    assert code == -signal.SIGINT
    assert after[3] & termios.ECHO
    assert after == term.before
    assert not cli.config_path.exists()
