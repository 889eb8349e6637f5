"""metrics: the dashboard of the linked service, its JSON form and its failures."""

import pytest

from helpers import instance_path
from routes import observe

POINTS = [
    {"ts": "2026-03-05T09:07:00Z", "cpu_millis": 100, "memory_mb": 256, "replicas": 1,
     "requests": 10, "errors_5xx": 0, "avg_latency_ms": 20},
    {"ts": "2026-03-05T09:08:00Z", "cpu_millis": 400, "memory_mb": 300, "replicas": 2,
     "requests": 30, "errors_5xx": 2, "avg_latency_ms": 80},
    {"ts": "2026-03-05T09:09:30.25Z", "cpu_millis": 1234.5, "memory_mb": 511.5, "replicas": 2,
     "requests": 20, "errors_5xx": 1, "avg_latency_ms": 2.5},
]

DASHBOARD_ROWS = (
    "CPU      1234m    ▁▃█\n"
    "Memory   512MB    ▄▅█\n"
    "Requests 60       ▃█▅\n"
    "5xx      3        ▁█▄\n"
    "Latency  2ms      ▂█▁\n"
)


def store(emulator, linked, points):
    observe.record_metrics(emulator.state, linked["service"]["id"], linked["environment"]["id"], points)


def metrics_path(linked):
    return instance_path(linked) + "/metrics"


def test_dashboard_in_utc(cli, emulator, linked):
    store(emulator, linked, POINTS)
    r = cli.run("metrics")
    assert r.code == 0, r
    assert r.out == "Range 1h (Mar 5 09:07 – Mar 5 09:09)\n\n" + DASHBOARD_ROWS
    [req] = emulator.recorder.find("GET", metrics_path(linked))
    assert req["query"] == "range=1h"


@pytest.mark.parametrize("tz, heading", [
    ("Asia/Kolkata", "Range 24h (Mar 5 14:37 – Mar 5 14:39)"),
    ("America/Los_Angeles", "Range 24h (Mar 5 01:07 – Mar 5 01:09)"),
    ("XST+11", "Range 24h (Mar 4 22:07 – Mar 4 22:09)"),
])
def test_heading_in_local_time(cli, emulator, linked, tz, heading):
    store(emulator, linked, POINTS)
    r = cli.run("metrics", "-r", "24h", env={"TZ": tz})
    assert r.code == 0, r
    assert r.out.split("\n")[0] == heading
    assert r.out.endswith(DASHBOARD_ROWS)


def test_unlisted_range_is_sent_and_shown_as_typed(cli, emulator, linked):
    store(emulator, linked, POINTS[:1])
    r = cli.run("metrics", "--range", "90m&x=1")
    assert r.code == 0, r
    assert r.out.startswith("Range 90m&x=1 (Mar 5 09:07 – Mar 5 09:07)\n\n")
    [req] = emulator.recorder.find("GET", metrics_path(linked))
    # The value stays one query member, whatever it holds.
    assert req["raw_path"] == metrics_path(linked) + "?range=90m%26x%3D1"


def test_single_point_draws_one_block_per_row(cli, emulator, linked):
    store(emulator, linked, [dict(POINTS[0], errors_5xx=0, cpu_millis=0)])
    r = cli.run("metrics")
    assert r.code == 0, r
    assert r.out.split("\n")[2:] == [
        "CPU      0m       ▁",
        "Memory   256MB    █",
        "Requests 10       █",
        "5xx      0        ▁",
        "Latency  20ms     █",
        "",
    ]


def test_json_prints_every_member(cli, emulator, linked):
    store(emulator, linked, POINTS)
    r = cli.run("metrics", "--json")
    assert r.code == 0, r
    data = r.json()
    assert [p["replicas"] for p in data] == [1, 2, 2]
    assert list(data[2]) == ["ts", "cpu_millis", "memory_mb", "replicas", "requests", "errors_5xx",
                             "avg_latency_ms"]
    assert data[2]["ts"] == "2026-03-05T09:09:30.25Z"


def test_no_points(cli, emulator, linked):
    r = cli.run("metrics")
    assert (r.code, r.out) == (0, "No metrics yet.\n")
    r = cli.run("metrics", "--json")
    assert (r.code, r.out) == (0, "[]\n")


def test_missing_data_prints_null_under_json(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path=metrics_path(linked), status=200, body='{"data": null}')
    r = cli.run("metrics", "--json")
    assert (r.code, r.out) == (0, "null\n")


def test_needs_a_linked_service(cli, emulator, linked):
    cfg = cli.config()
    link = cfg["links"][str(cli.cwd)]
    del link["service_id"], link["service"]
    cli.write_config(cfg)
    r = cli.run("metrics")
    assert r.code == 1
    assert r.err == "error: no service linked; run `skorra service link NAME`\n"
    assert emulator.recorder.find("GET", "/v1/services/*") == []


@pytest.mark.parametrize("body, message", [
    ('{"data": [{"ts": "yesterday"}]}', "RFC 3339"),
    ('{"data": [{"ts": "2026-03-05T09:07:00Z", "requests": 1.5}]}', "requests"),
])
def test_undecodable_answer_fails_without_output(cli, emulator, linked, body, message):
    emulator.recorder.add_fault(method="GET", path=metrics_path(linked), status=200, body=body)
    r = cli.run("metrics")
    assert r.code == 1 and r.out == ""
    assert r.err.startswith("error: ") and message in r.err


def test_platform_refusal(cli, emulator, linked):
    emulator.recorder.add_fault(method="GET", path=metrics_path(linked), status=503,
                                envelope={"code": "unavailable", "message": "metrics are warming up"})
    r = cli.run("metrics")
    assert (r.code, r.out, r.err) == (1, "", "error: metrics are warming up\n")
