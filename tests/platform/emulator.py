"""The local platform emulator: an aiohttp server speaking the platform's API with in-memory state.

Run standalone:  python3 tests/platform/emulator.py [--host 127.0.0.1] [--port 8080]
                 [--upload-dir DIR]
                 (--port 0 picks a free port); prints "Local platform on URL" once it listens and
                 stops on an interrupt or a terminate signal. With --upload-dir, uploads are
                 stored there unread (benchmarks).
In tests:        Emulator().start() serves on a free port of 127.0.0.1 in a background thread.
"""

import argparse
import asyncio
import importlib
import pkgutil
import signal
import sys
import threading
from pathlib import Path

from aiohttp import web

sys.path.insert(0, str(Path(__file__).resolve().parent))

from faults import Recorder, recording_middleware  # noqa: E402
from state import State  # noqa: E402
import routes  # noqa: E402


def build_app(state=None, recorder=None):
    state = state or State()
    recorder = recorder or Recorder()
    app = web.Application(middlewares=[recording_middleware(recorder)], client_max_size=1024 ** 3)
    app["state"] = state
    app["recorder"] = recorder
    # Every module under routes/ registers its own endpoints.
    for info in sorted(pkgutil.iter_modules(routes.__path__), key=lambda m: m.name):
        module = importlib.import_module(f"routes.{info.name}")
        if hasattr(module, "register"):
            module.register(app)
    return app


class Emulator:
    """The emulator in a background thread, for tests."""

    def __init__(self, host="127.0.0.1", port=0):
        self.host = host
        self.port = port
        self.state = State()
        self.recorder = Recorder()
        self.app = build_app(self.state, self.recorder)
        self._loop = None
        self._runner = None
        self._thread = None

    @property
    def url(self):
        return f"http://{self.host}:{self.port}"

    def start(self):
        ready = threading.Event()
        errors = []

        def run():
            self._loop = asyncio.new_event_loop()
            asyncio.set_event_loop(self._loop)
            try:
                self._runner = web.AppRunner(self.app, handle_signals=False)
                self._loop.run_until_complete(self._runner.setup())
                site = web.TCPSite(self._runner, self.host, self.port, reuse_address=True, shutdown_timeout=0.5)
                self._loop.run_until_complete(site.start())
                self.port = site._server.sockets[0].getsockname()[1]
            except Exception as e:  # pragma: no cover - reported to the starting thread
                errors.append(e)
                ready.set()
                return
            ready.set()
            self._loop.run_forever()

        self._thread = threading.Thread(target=run, name="emulator", daemon=True)
        self._thread.start()
        ready.wait(10)
        if errors:
            raise errors[0]
        return self

    def call(self, fn, *args):
        """Runs fn(*args) on the emulator's loop (for state changes that must not race handlers)."""
        if asyncio.iscoroutinefunction(fn):
            return asyncio.run_coroutine_threadsafe(fn(*args), self._loop).result(10)
        done = threading.Event()
        box = {}

        def wrapper():
            try:
                box["value"] = fn(*args)
            except Exception as e:  # pragma: no cover
                box["error"] = e
            done.set()

        self._loop.call_soon_threadsafe(wrapper)
        done.wait(10)
        if "error" in box:
            raise box["error"]
        return box.get("value")

    def stop(self):
        if self._loop is None:
            return

        async def shutdown():
            await self._runner.cleanup()
            # Handlers still waiting (an endless stream, a scripted delay) end here, quietly.
            pending = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
            for task in pending:
                task.cancel()
            await asyncio.gather(*pending, return_exceptions=True)

        fut = asyncio.run_coroutine_threadsafe(shutdown(), self._loop)
        try:
            fut.result(5)
        except Exception:
            pass
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)


async def serve(host, port, upload_dir=None):
    app = build_app()
    if upload_dir:
        app["upload_dir"] = upload_dir
    runner = web.AppRunner(app, handle_signals=False)
    await runner.setup()
    try:
        site = web.TCPSite(runner, host, port, shutdown_timeout=0.5)
        await site.start()
        # The address goes out only once the port listens, so a script may wait for this line.
        bound = site._server.sockets[0].getsockname()[1]
        print(f"Local platform on http://{host}:{bound}", flush=True)
        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGINT, signal.SIGTERM):
            loop.add_signal_handler(sig, stop.set)
        await stop.wait()
    finally:
        await runner.cleanup()


def main():
    parser = argparse.ArgumentParser(description="Local platform emulator")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8080, help="0 picks a free port")
    parser.add_argument("--upload-dir", help="store uploaded archives here unread (benchmarks)")
    args = parser.parse_args()
    asyncio.run(serve(args.host, args.port, args.upload_dir))


if __name__ == "__main__":
    main()
