"""Answers that the client reads as free-form objects: any other kind of JSON does not decode,
and the command fails as with any undecodable answer."""

import pytest

# (command, request path pattern, how the answer is wrapped)
COMMANDS = [
    (["service", "config"], "/v1/services/*", "{}"),
    (["tokens", "list"], "/v1/projects/*/tokens", '{{"data":[{}]}}'),
    (["admin", "keys"], "/v1/admin/keys", "{}"),
]

KINDS = [("[1,2]", "array"), ('"text"', "string"), ("12", "number"), ("true", "bool")]


@pytest.mark.parametrize("args, path, wrap", COMMANDS, ids=lambda v: " ".join(v) if isinstance(v, list) else None)
@pytest.mark.parametrize("value, kind", KINDS, ids=[k for _, k in KINDS])
def test_other_kinds_do_not_decode(cli, emulator, linked, args, path, wrap, value, kind):
    emulator.recorder.add_fault(method="GET", path=path, status=200, body=wrap.format(value))
    r = cli.run(*args)
    assert r.code == 1, r
    assert r.out == ""
    assert r.err.startswith(f"error: json: cannot unmarshal {kind} "), r.err
    assert r.err.endswith(" of type object\n"), r.err


@pytest.mark.parametrize("args, path, wrap", COMMANDS, ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_objects_and_null_still_print(cli, emulator, linked, args, path, wrap):
    emulator.recorder.add_fault(method="GET", path=path, status=200, body=wrap.format('{"b":1,"a":null}'))
    r = cli.run(*args, "--json")
    assert r.code == 0, r
    assert '"a": null' in r.out and '"b": 1' in r.out
    emulator.recorder.add_fault(method="GET", path=path, status=200, body=wrap.format("null"))
    r = cli.run(*args, "--json")
    assert r.code == 0, r
    assert "null" in r.out
