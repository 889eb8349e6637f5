"""bucket create/list/rm, the "templates" catalogue and "add TEMPLATE"."""

import pytest

from helpers import drop_service
from routes import buckets as bucket_routes


def buckets_path(linked):
    return f"/v1/environments/{linked['environment']['id']}/buckets"


def test_create_prints_the_platforms_name_in_both_lines(cli, emulator, linked):
    drop_service(cli)  # buckets belong to the environment: no service needed
    r = cli.run("bucket", "create", "Media Files", "--json")
    assert r.code == 0, r
    assert emulator.recorder.find("POST", buckets_path(linked))[-1]["body"] == b'{"name":"Media Files"}'
    [b] = emulator.state.family("buckets").values()
    assert b["name"] == "media-files"
    assert r.out == (
        f"Bucket media-files created ({b['bucket_name']} at https://s3.skorra.app)\n"
        "Use in a service: AWS_ACCESS_KEY_ID=${{media-files.ACCESS_KEY_ID}} "
        "AWS_SECRET_ACCESS_KEY=${{media-files.SECRET_ACCESS_KEY}} S3_BUCKET=${{media-files.BUCKET}} "
        "S3_ENDPOINT=${{media-files.PRIVATE_ENDPOINT}}\n"
    )


def test_create_refused(cli, emulator, linked):
    assert cli.run("bucket", "create", "media").code == 0
    r = cli.run("bucket", "create", "media")
    assert (r.code, r.out) == (1, "")
    assert r.err == "error: a bucket named media already exists in this environment\n"


def test_list_table_also_under_json(cli, emulator, linked):
    drop_service(cli)
    project, env = linked["project"], linked["environment"]
    bucket_routes.add_bucket(emulator.state, project, env, "media", id="bkt_aaaaaaaa", bucket_name="media-1f2e")
    bucket_routes.add_bucket(emulator.state, project, env, "backups-long", id="bkt_bbbbbbbb", bucket_name="b-9")
    expected = (
        "ID            NAME          BUCKET\n"
        "bkt_aaaaaaaa  media         media-1f2e\n"
        "bkt_bbbbbbbb  backups-long  b-9\n"
    )
    for extra in ([], ["--json"]):
        r = cli.run("buckets", "list", *extra)
        assert (r.code, r.out) == (0, expected), r


def test_list_empty(cli, linked):
    assert cli.run("bucket", "list").out == "ID  NAME  BUCKET\n"


def test_rm_without_question_or_link(cli, emulator, linked):
    b = bucket_routes.add_bucket(emulator.state, linked["project"], linked["environment"], "media")
    elsewhere = cli.cwd.parent / "elsewhere"
    elsewhere.mkdir()
    r = cli.run("bucket", "rm", b["id"], cwd=elsewhere)
    assert (r.code, r.out, r.err) == (0, "", "")
    assert emulator.state.family("buckets") == {}
    assert emulator.recorder.find("DELETE")[-1]["path"] == f"/v1/buckets/{b['id']}"


def test_templates_catalogue(cli, emulator, user):
    for extra in ([], ["--json", "stray"]):
        r = cli.run("templates", *extra)
        assert r.code == 0, r
        assert r.out == (
            "CODE      NAME        CATEGORY  DESCRIPTION\n"
            "postgres  PostgreSQL  database  PostgreSQL 16 with a persistent volume\n"
            "mysql     MySQL       database  MySQL 8 with a persistent volume\n"
            "redis     Redis       database  Redis 7, in-memory cache and queues\n"
            "mongodb   MongoDB     database  MongoDB 7 document database\n"
        )


def test_templates_empty_catalogue(cli, emulator, user):
    emulator.recorder.add_fault(method="GET", path="/v1/templates", status=200, body='{"data":[]}')
    assert cli.run("templates").out == "CODE  NAME  CATEGORY  DESCRIPTION\n"


@pytest.mark.parametrize("extra, public", [([], False), (["--public"], True)])
def test_add_deploys_into_the_linked_environment(cli, emulator, linked, extra, public):
    drop_service(cli)
    project = linked["project"]
    r = cli.run("add", "postgres", *extra)
    assert r.code == 0, r
    req = emulator.recorder.find("POST", f"/v1/projects/{project['id']}/templates/postgres/deploy")[-1]
    assert req["json"] == {"environment_id": linked["environment"]["id"], "public": public}
    assert req["body"].startswith(b'{"environment_id":')
    assert [s["name"] for s in project["services"]] == ["web", "postgres"]
    assert r.out == "\u2714 Added postgres. Reference its variables like ${{postgres.DATABASE_URL}}\n"
    assert len(emulator.state.family("tcp_proxies")) == (1 if public else 0)


def test_add_prints_each_service_in_order_or_nothing(cli, emulator, linked):
    path = f"/v1/projects/{linked['project']['id']}/templates/stack/deploy"
    emulator.recorder.add_fault(method="POST", path=path, status=201,
                                body='{"services":[{"id":"s1","name":"db"},{"id":"s2","name":"cache"}]}')
    r = cli.run("add", "stack")
    assert r.out == ("\u2714 Added db. Reference its variables like ${{db.DATABASE_URL}}\n"
                     "\u2714 Added cache. Reference its variables like ${{cache.DATABASE_URL}}\n")
    for body in ('{"services":[]}', '{}', ''):
        emulator.recorder.add_fault(method="POST", path=path, status=201, body=body)
        r = cli.run("add", "stack")
        assert (r.code, r.out, r.err) == (0, "", ""), body


def test_add_unknown_template(cli, emulator, linked):
    r = cli.run("add", "nosuch")
    assert (r.code, r.out, r.err) == (1, "", "error: template nosuch not found\n")


def test_template_code_is_one_path_segment(cli, emulator, linked):
    cli.run("add", "a/../../x")
    req = emulator.recorder.find("POST")[-1]
    assert req["raw_path"].endswith("/templates/a%2F..%2F..%2Fx/deploy")
