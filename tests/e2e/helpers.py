"""Small helpers shared by the end-to-end tests."""

import json
import os
import time


def closing_factory(make, close=lambda thing: thing.close()):
    """The body of a factory fixture (`yield from closing_factory(...)`): the test gets a function
    that makes things with `make`, and each thing made is closed at teardown."""
    made = []

    def start(*args, **kw):
        made.append(make(*args, **kw))
        return made[-1]

    yield start
    for thing in made:
        close(thing)


def instance_path(linked):
    return f"/v1/services/{linked['service']['id']}/instances/{linked['environment']['id']}"


def drop_service(cli):
    """Keeps the directory's link but drops its service."""
    cfg = cli.config()
    for link in cfg["links"].values():
        link.pop("service_id", None)
        link.pop("service", None)
    cli.write_config(cfg)


def aligned(*rows):
    """Rows of cells as the table printer aligns them: every column but the last padded to its
    widest cell plus two blanks."""
    widths = [max(len(row[i]) for row in rows) + 2 for i in range(len(rows[0]) - 1)]
    return "".join("".join(c.ljust(w) for c, w in zip(row, widths)) + row[-1] + "\n" for row in rows)


def ordered(text):
    """A JSON text as nested lists of (key, value) pairs, so member order can be compared."""
    return json.loads(text, object_pairs_hook=list)


def fake_opener(tmp_path):
    """An "xdg-open" and an "open" first on PATH that append the URL they were given to a log.
    Returns the environment that puts them there (and lets the client open a browser) and the
    log's path."""
    bindir = tmp_path / "bin"
    bindir.mkdir()
    log = tmp_path / "opened"
    for name in ("xdg-open", "open"):
        script = bindir / name
        script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{log}"\n')
        script.chmod(0o755)
    return {"SKORRA_NO_BROWSER": None, "PATH": f"{bindir}:{os.environ.get('PATH', '/usr/bin:/bin')}"}, log


def wait_for_lines(log, count):
    """The log's lines once it has at least `count` of them, or what it has after five seconds."""
    for _ in range(200):
        if log.exists() and len(log.read_text().splitlines()) >= count:
            return log.read_text().splitlines()
        time.sleep(0.025)
    return log.read_text().splitlines() if log.exists() else []
