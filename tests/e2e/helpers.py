"""Small helpers shared by the end-to-end tests."""

import json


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
