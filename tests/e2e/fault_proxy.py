"""A TCP proxy between the client and the emulator that breaks connections on demand: after a
number of answer bytes, or at a moment the test picks. It knows nothing of HTTP, event streams or
WebSockets, so a cut lands wherever the bytes happen to be."""

import socket
import struct
import threading


class _Pair:
    def __init__(self, client, server):
        self.client = client
        self.server = server
        self.cut = False
        self.lock = threading.Lock()

    def reset(self):
        """Breaks both connections with a reset: the peers see them fail, not end."""
        self._close(reset=True)

    def end(self):
        """Ends both connections where they stand, after every byte passed so far has arrived:
        the client sees its answer, event stream or WebSocket stop short."""
        self._close(reset=False)

    def _close(self, reset):
        with self.lock:
            if self.cut:
                return
            self.cut = True
        for s in (self.client, self.server):
            try:
                if reset:
                    # A zero linger time makes the final close send a reset.
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    # Shutting the reading side wakes the copier blocked on this socket, so that
                    # the close is not held back by its pending receive.
                    s.shutdown(socket.SHUT_RD)
                else:
                    s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            try:
                s.close()
            except OSError:
                pass


class CutProxy:
    def __init__(self, upstream_port, cut_after=None):
        self.upstream_port = upstream_port
        self.cut_after = cut_after  # bytes from the server after which a connection ends
        self.sent = 0  # bytes passed from the server to the client, all connections
        self._lock = threading.Lock()
        self._pairs = []
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(64)
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.upstream_port))
            pair = _Pair(client, server)
            with self._lock:
                self._pairs.append(pair)
            threading.Thread(target=self._copy, args=(pair, client, server, False), daemon=True).start()
            threading.Thread(target=self._copy, args=(pair, server, client, True), daemon=True).start()

    def _copy(self, pair, src, dst, answer):
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                return
            if pair.cut:
                return
            if not data:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            if answer and self.cut_after is not None:
                with self._lock:
                    room = max(self.cut_after - self.sent, 0)
                    if room <= len(data):
                        self.sent += room
                        data, cut = data[:room], True
                    else:
                        self.sent += len(data)
                        cut = False
                if cut:
                    try:
                        dst.sendall(data)
                    except OSError:
                        pass
                    pair.end()
                    return
            elif answer:
                with self._lock:
                    self.sent += len(data)
            try:
                dst.sendall(data)
            except OSError:
                return

    def cut(self):
        """Resets every connection open now."""
        with self._lock:
            pairs, self._pairs = self._pairs, []
        for pair in pairs:
            pair.reset()

    def end(self):
        """Ends every connection open now, without a reset."""
        with self._lock:
            pairs, self._pairs = self._pairs, []
        for pair in pairs:
            pair.end()

    def close(self):
        self._listener.close()
        self.cut()
