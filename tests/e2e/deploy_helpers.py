"""Helpers shared by the deployment, logs, lifecycle and GitHub tests."""

import json

from routes.deploy import add_deployment  # noqa: F401  (re-exported for the tests)


def script(emulator, **settings):
    """What the next deployments' log streams do (see routes/deploy.py)."""
    fam = emulator.state.family("deploy_script")
    fam.clear()
    fam.update(settings)


def sse(*events):
    """An event-stream body from (kind, data) pairs; data given as a dict is sent as JSON."""
    out = []
    for kind, data in events:
        if not isinstance(data, str):
            data = json.dumps(data)
        out.append(f"event: {kind}\ndata: {data}\n\n")
    return "".join(out)


def new_deployment(emulator, linked, **fields):
    return add_deployment(emulator.state, linked["project"], linked["service"],
                          linked["environment"], **fields)


def stream_requests(emulator):
    return [r for r in emulator.recorder.requests
            if r["headers"].get("Accept") == "text/event-stream"]
