"""Small helpers shared by the service-resource tests."""

import json


def unlink_service(cli):
    """Keeps the directory's link but drops its service."""
    cfg = cli.config()
    for link in cfg["links"].values():
        link.pop("service_id", None)
        link.pop("service", None)
    cli.write_config(cfg)


def ordered(text):
    """A JSON text as nested lists of (key, value) pairs, so member order can be compared."""
    return json.loads(text, object_pairs_hook=list)


def instance_path(linked):
    return f"/v1/services/{linked['service']['id']}/instances/{linked['environment']['id']}"
