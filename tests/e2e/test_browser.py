"""The desktop URL opener: every URL from the platform is printed, but only web addresses are
handed to the opener; anything else would reach a local handler ("file:", custom schemes)."""

import json
import time

import pytest

from helpers import fake_opener, wait_for_lines


def payment_method(cli, emulator, env, url):
    emulator.recorder.add_fault(method="POST", path="/v1/workspaces/*/billing/payment-method",
                                status=200, body=json.dumps({"url": url}))
    r = cli.run("billing", "payment-method", env=env)
    assert (r.code, r.out, r.err) == (0, f"Add a payment method here:\n  {url}\n", ""), (url, r)


@pytest.mark.parametrize("url", [
    "file:///etc/passwd",
    "FILE:///home",
    "skorra-pay://card/1",
    "javascript:alert(1)",
    "--new-window",
    "http:/pay.example/p/1",
])
def test_payment_link_that_is_no_web_address_is_printed_not_opened(cli, emulator, user, tmp_path,
                                                                    url):
    env, log = fake_opener(tmp_path)
    payment_method(cli, emulator, env, url)
    # A web address afterwards is opened; once its line is there, nothing else may be.
    sentinel = "https://pay.example/p/after"
    payment_method(cli, emulator, env, sentinel)
    assert wait_for_lines(log, 1) == [sentinel]
    time.sleep(0.2)
    assert log.read_text().splitlines() == [sentinel], url


@pytest.mark.parametrize("url", ["https://pay.example/p/1", "HTTP://127.0.0.1:1/pay"])
def test_payment_link_that_is_a_web_address_is_opened(cli, emulator, user, tmp_path, url):
    env, log = fake_opener(tmp_path)
    payment_method(cli, emulator, env, url)
    assert wait_for_lines(log, 1) == [url]
