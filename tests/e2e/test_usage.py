"""usage: the report by project or service, its period flags, totals and JSON form."""

import pytest

from routes import billing


@pytest.fixture
def metered(emulator, user, project):
    """Two services of one project with usage this month, and one line from long ago."""
    state = emulator.state
    ws = user["_workspace"]
    web = project["services"][0]["id"]
    worker = state.create_service(project, "worker")["id"]
    billing.add_usage(state, ws, "cpu", 100, 2_000_000, project["id"], web)
    billing.add_usage(state, ws, "cpu", 20, 500_000, project["id"], worker)
    billing.add_usage(state, ws, "memory", 0.125, 4999, project["id"], web)
    billing.add_usage(state, ws, "memory", 1, 4999, project["id"], worker)
    billing.add_usage(state, ws, "egress", 3, 1_000_000, project["id"], web, day="2020-05-17")
    return {"project": project["id"], "web": web, "worker": worker}


def usage_request(emulator):
    [req] = [q for q in emulator.recorder.find("GET") if q["path"].endswith("/usage")]
    return req


def test_by_project(cli, emulator, user, metered):
    r = cli.run("usage")
    assert r.code == 0, r
    short = metered["project"][:8]
    assert r.out == (
        "PROJECT   METER   QUANTITY         COST\n"
        f"{short}  cpu     120.00 vCPU-min  $2.50\n"
        f"{short}  memory  1.12 GB-min      $0.01\n"
        "\n"
        "Total $2.51\n"
    )
    assert usage_request(emulator)["query"] == "by=project"


def test_by_service_shows_the_service(cli, emulator, user, metered):
    r = cli.run("usage", "--by", "service")
    assert r.code == 0, r
    lines = r.out.splitlines()
    assert lines[0].split() == ["SERVICE", "METER", "QUANTITY", "COST"]
    assert [l.split()[0] for l in lines[1:5]] == [metered["web"][:8], metered["worker"][:8],
                                                  metered["web"][:8], metered["worker"][:8]]
    # Two lines of 4999 micro-amounts show $0.00 each and add up to $0.01.
    assert lines[3].endswith("$0.00") and lines[4].endswith("$0.00")
    assert lines[-1] == "Total $2.51"
    assert usage_request(emulator)["query"] == "by=service"


def test_period_flags(cli, emulator, user, metered):
    r = cli.run("usage", "--from", "2020-05-01", "--to", "2020-06-01")
    assert r.code == 0, r
    assert usage_request(emulator)["query"] == "by=project&from=2020-05-01&to=2020-06-01"
    assert r.out.splitlines()[1].split()[1:] == ["egress", "3.00", "GB", "$1.00"]
    assert r.out.endswith("\nTotal $1.00\n")


def test_only_to(cli, emulator, user, metered):
    r = cli.run("usage", "--to", "2021-01-01")
    assert r.code == 0, r
    assert usage_request(emulator)["query"] == "by=project&to=2021-01-01"


def test_empty_by_is_sent_empty(cli, emulator, user):
    r = cli.run("usage", "--by", "")
    assert r.code == 0, r
    assert usage_request(emulator)["query"] == "by="
    assert r.out == "  METER  QUANTITY  COST\n\nTotal $0.00\n"


def test_values_are_form_encoded(cli, emulator, user):
    r = cli.run("usage", "--by", "project&x=1", "--from", "a b")
    assert r.code == 1
    assert usage_request(emulator)["raw_path"].endswith("/usage?by=project%26x%3D1&from=a+b")
    lines = r.err.splitlines()
    assert lines[0] == "error: validation failed"
    assert sorted(lines[1:]) == ["  by: must be project or service", "  from: must be a date (YYYY-MM-DD)"]


def test_identifiers_short_missing_and_negative(cli, emulator, user):
    body = ('{"data": ['
            '{"project_id": "prj_aaaaaaaaaa", "service_id": "svc_bbbbbbbbbb", "meter": "cpu", "quantity": 1, "cost_micros": 100},'
            '{"project_id": null, "service_id": null, "meter": "gpu", "quantity": 2, "cost_micros": 100},'
            '{"project_id": "p1", "meter": "volume", "quantity": 0.5, "cost_micros": -250000}]}')
    emulator.recorder.add_fault(method="GET", path=f"/v1/workspaces/{user['_workspace']}/usage", status=200, body=body)
    r = cli.run("usage")
    assert r.code == 0, r
    assert r.out == (
        "PROJECT   METER   QUANTITY       COST\n"
        "svc_bbbb  cpu     1.00 vCPU-min  $0.00\n"
        "          gpu     2.00           $0.00\n"
        "p1        volume  0.50 GB-min    -$0.25\n"
        "\n"
        "Total -$0.25\n"
    )


def test_json(cli, emulator, user, metered):
    data = cli.run("usage", "--json").json()
    assert data[0] == {"project_id": metered["project"], "service_id": None, "meter": "cpu",
                       "quantity": 120, "cost_micros": 2_500_000}
    assert cli.run("usage", "--json", "--from", "1999-01-01", "--to", "1999-02-01").out == "[]\n"


def test_unknown_workspace(cli, emulator, user):
    r = cli.run("usage", "-w", "elsewhere")
    assert (r.code, r.out, r.err) == (1, "", 'error: workspace "elsewhere" not found\n')
