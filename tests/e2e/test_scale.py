"""scale (flags that were given decide the body), pr-environments and sleep."""

import pytest

from helpers import drop_service, instance_path
from routes import volumes as volume_routes

NOTHING = "error: nothing to change: pass --replicas, --min/--max or --autoscale-off\n"


@pytest.mark.parametrize("args, body", [
    (["--replicas", "1"], b'{"num_replicas":1}'),
    (["--replicas=0"], b'{"num_replicas":0}'),
    (["--max", "5"], b'{"autoscale":{"cpu_percent":70,"max":5,"min":1}}'),
    (["--min", "2", "--cpu", "50"], b'{"autoscale":{"cpu_percent":50,"max":3,"min":2}}'),
    (["--autoscale-off", "--min", "2", "--cpu", "10"], b'{"autoscale":{"disable":true}}'),
    (["--replicas", "2", "--min", "2"], b'{"autoscale":{"cpu_percent":70,"max":3,"min":2},"num_replicas":2}'),
    (["--replicas", "3", "--autoscale-off", "extra", "args"], b'{"autoscale":{"disable":true},"num_replicas":3}'),
])
def test_scale_body_forms(cli, emulator, linked, args, body):
    r = cli.run("scale", *args, "--json")  # no JSON form
    assert (r.code, r.out, r.err) == (0, "Saved. Apply with: skorra redeploy\n", ""), r
    req = emulator.recorder.find("PATCH", instance_path(linked))[-1]
    assert req["body"] == body
    assert req["headers"]["Content-Type"] == "application/json"


def test_scale_changes_the_instance(cli, emulator, linked):
    assert cli.run("scale", "--min", "2", "--max", "6", "--cpu", "55").code == 0
    settings = emulator.state.instance_settings(linked["service"]["id"], linked["environment"]["id"])
    assert settings["autoscale"] == {"min": 2, "max": 6, "cpu_percent": 55}
    assert cli.run("scale", "--autoscale-off").code == 0
    assert settings["autoscale"] is None


@pytest.mark.parametrize("args", [[], ["--cpu", "90"], ["--autoscale-off=false"], ["--autoscale-off=false", "--cpu", "1"]])
def test_scale_with_nothing_to_change(cli, emulator, linked, args):
    r = cli.run("scale", *args)
    assert (r.code, r.out, r.err) == (1, "", NOTHING)
    assert emulator.recorder.find("PATCH") == []


def test_scale_values_are_the_platforms_to_refuse(cli, emulator, linked):
    r = cli.run("scale", "--min", "5", "--max", "2")
    assert emulator.recorder.find("PATCH")[-1]["json"] == {"autoscale": {"cpu_percent": 70, "max": 2, "min": 5}}
    assert (r.code, r.out, r.err) == (1, "", "error: autoscale.min must not exceed autoscale.max\n")
    r = cli.run("scale", "--replicas=-1")
    assert emulator.recorder.find("PATCH")[-1]["json"] == {"num_replicas": -1}
    assert r.code == 1
    volume_routes.add_volume(emulator.state, linked["project"], linked["service"], linked["environment"])
    r = cli.run("scale", "--replicas", "2")
    assert (r.code, r.err) == (1, "error: a service with a volume runs a single replica\n")


def test_scale_needs_a_linked_service(cli, emulator, linked):
    drop_service(cli)
    emulator.recorder.clear()
    r = cli.run("scale", "--replicas", "2")
    assert (r.code, r.err) == (1, "error: no service linked; run `skorra service link NAME`\n")
    assert emulator.recorder.requests == []


@pytest.mark.parametrize("word, value", [("on", True), ("off", False)])
def test_pr_environments(cli, emulator, linked, word, value):
    drop_service(cli)  # a project setting: no service needed
    r = cli.run("pr-environments", word, "--json")
    assert (r.code, r.out, r.err) == (0, f"PR environments: {word}\n", "")
    project = linked["project"]
    assert emulator.recorder.find("PATCH", f"/v1/projects/{project['id']}")[-1]["body"] == (
        b'{"pr_environments_enabled":%s}' % (b"true" if value else b"false"))
    assert emulator.state.family("project_settings")[project["id"]]["pr_environments_enabled"] is value


@pytest.mark.parametrize("word, value", [("on", True), ("off", False)])
def test_sleep(cli, emulator, linked, word, value):
    r = cli.run("sleep", word)
    assert (r.code, r.out, r.err) == (0, f"Sleep when idle: {word}\n", "")
    assert emulator.recorder.find("PATCH", instance_path(linked))[-1]["body"] == (
        b'{"sleep_when_idle":%s}' % (b"true" if value else b"false"))
    settings = emulator.state.instance_settings(linked["service"]["id"], linked["environment"]["id"])
    assert settings["sleep_when_idle"] is value


@pytest.mark.parametrize("command", ["sleep", "pr-environments"])
@pytest.mark.parametrize("word", ["ON", "Off", "yes", "", " on"])
def test_switch_words(cli, emulator, linked, command, word):
    r = cli.run(command, "--", word)
    assert (r.code, r.out, r.err) == (1, "", "error: use on or off\n")
    assert emulator.recorder.find("PATCH") == []


@pytest.mark.parametrize("command", ["sleep", "pr-environments"])
def test_switch_link_failure_comes_before_the_word(cli, emulator, user, command):
    r = cli.run(command, "maybe")
    assert (r.code, r.err) == (1, "error: no project linked to this directory; run `skorra link`\n")
    assert emulator.recorder.requests == []


def test_sleep_needs_a_linked_service_before_the_word(cli, emulator, linked):
    drop_service(cli)
    r = cli.run("sleep", "maybe")
    assert (r.code, r.err) == (1, "error: no service linked; run `skorra service link NAME`\n")
    assert cli.run("pr-environments", "on").code == 0
