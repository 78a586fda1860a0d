# The slow line itself (lib/link.mjs starts it and describes it): a TCP
# forwarder on 127.0.0.1 to a target, each direction a bottleneck served at
# its rate, then its delay and jitter, order kept, bytes never dropped.
#
# In Python rather than in node because the sockets need two options set
# before they connect, which node cannot set: on loopback the segments are
# 64 KiB, and a sender's kernel then grows its send buffer to its limit
# (4 MiB here, 4 to 5 MB held while the line held the sender back), a
# queue no real line of a few Mbit/s lets a sender build. With segments of
# an Ethernet's size and small receive buffers on the line's own sockets
# the sender's kernel holds about 0.9 MB (at 2 Mbit/s, measured here), and
# the rest of the queueing is the bottleneck's.
#
#   python3 link.py TARGET_HOST TARGET_PORT '{"up": {...}, "down": {...}}'
#
# Prints {"port": N} once listening. Then one JSON command a line on stdin,
# each answered by one line: {"set": {"up": {...}, "down": {...}}} (either
# may be left out), {"stats": true}. Ends when stdin ends.
import asyncio
import collections
import json
import random
import socket
import sys
import threading

PACKET = 1460  # what the bottleneck takes at once: a packet
DEFAULT_BUFFER = 256 * 1024  # a home router's queue: about a second of 2 Mbit/s
SOCKET_BUFFER = 16 * 1024
MSS = 1448


def tune(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SOCKET_BUFFER)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, MSS)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


class Direction:
    def __init__(self, loop, settings):
        self.loop = loop
        self.free = 0.0  # when the bottleneck has sent all it holds (loop time, s)
        self.last_arrival = 0.0
        self.on_the_way = collections.deque()  # (at, side, bytes or None for the end)
        self.timer = None
        self.paused = set()
        self.resume_timer = None
        self.stats = {"bytes": 0, "maxQueued": 0, "pauses": 0}
        self.set(settings)

    def set(self, s):
        self.rate = s.get("rate") or 0
        self.delay = (s.get("delay") or 0) / 1000
        self.jitter = (s.get("jitter") or 0) / 1000
        self.buffer = s.get("buffer") or DEFAULT_BUFFER

    def queued(self, now):
        return max(0.0, self.free - now) * self.rate / 8 if self.rate else 0

    def carry(self, source, to, data):
        self.stats["bytes"] += len(data)
        if not self.rate and not self.delay and not self.jitter and not self.on_the_way:
            to.send(data)  # a line without limits costs no timer
            return
        now = self.loop.time()
        for offset in range(0, len(data), PACKET):
            part = data[offset:offset + PACKET]
            self.free = max(now, self.free) + (len(part) * 8 / self.rate if self.rate else 0)
            self.send(to, part, self.free)
        queued = self.queued(now)
        self.stats["maxQueued"] = max(self.stats["maxQueued"], round(queued))
        if queued > self.buffer and source not in self.paused:
            source.pause()
            self.paused.add(source)
            self.stats["pauses"] += 1
            self.resume_later()

    def end(self, to):
        self.send(to, None, max(self.loop.time(), self.free))

    def send(self, to, data, leaves):
        at = max(leaves + self.delay + random.random() * self.jitter, self.last_arrival)
        self.last_arrival = at
        self.on_the_way.append((at, to, data))
        if self.timer is None:
            self.timer = self.loop.call_at(at, self.deliver)

    def deliver(self):
        self.timer = None
        now = self.loop.time()
        due = {}
        while self.on_the_way and self.on_the_way[0][0] <= now:
            _, to, data = self.on_the_way.popleft()
            if data is None:
                if to in due:
                    to.send(b"".join(due.pop(to)))
                to.finish()
            else:
                due.setdefault(to, []).append(data)
        for to, parts in due.items():
            to.send(b"".join(parts))
        if self.on_the_way:
            self.timer = self.loop.call_at(self.on_the_way[0][0], self.deliver)

    # The senders read again once the queue is down to half the buffer.
    def resume_later(self):
        if self.resume_timer:
            self.resume_timer.cancel()
        now = self.loop.time()
        half = self.buffer / 2
        if self.queued(now) <= half:
            for side in self.paused:
                side.resume()
            self.paused.clear()
            self.resume_timer = None
            return
        when = self.free - half * 8 / self.rate
        self.resume_timer = self.loop.call_at(max(when, now + 0.001), self.resume_later)


class Side(asyncio.Protocol):
    """One socket of a connection over the line; `way` carries what it reads."""

    def __init__(self, way):
        self.way = way
        self.other = None
        self.transport = None
        self.ended = False  # it has said all it has
        self.finished = False  # all for it was delivered and its side closed

    def connection_made(self, transport):
        self.transport = transport
        self.early = []  # what came before the other side was there

    def data_received(self, data):
        if self.other is None:
            self.early.append(data)
            self.pause()
        else:
            self.way.carry(self, self.other, data)

    def joined(self, other):
        self.other = other
        self.resume()  # first: carrying what came early may hold it back again
        for data in self.early:
            self.way.carry(self, other, data)
        self.early = []
        if self.ended:
            self.way.end(other)

    def eof_received(self):
        self.ended = True
        if self.other is not None:  # else once joined
            self.way.end(self.other)
        return self.finished is False  # keep it open for what is still on the way

    def connection_lost(self, exc):
        self.way.paused.discard(self)
        if exc and self.other and self.other.transport:
            self.other.transport.abort()

    def send(self, data):
        if self.transport and not self.transport.is_closing():
            self.transport.write(data)

    def finish(self):
        self.finished = True
        if self.transport and not self.transport.is_closing():
            if self.ended:
                self.transport.close()
            else:
                self.transport.write_eof()

    def pause(self):
        if self.transport and not self.transport.is_closing():
            self.transport.pause_reading()

    def resume(self):
        if self.transport and not self.transport.is_closing():
            self.transport.resume_reading()


async def main():
    target_host, target_port, settings = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
    loop = asyncio.get_running_loop()
    up = Direction(loop, settings.get("up", {}))
    down = Direction(loop, settings.get("down", {}))

    async def connected(near):
        far_socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        tune(far_socket)
        far_socket.setblocking(False)
        try:
            await loop.sock_connect(far_socket, (target_host, target_port))
            _, far = await loop.create_connection(lambda: Side(down), sock=far_socket)
        except OSError:
            near.transport.abort()
            return
        far.joined(near)
        near.joined(far)

    class Near(Side):
        def connection_made(self, transport):
            super().connection_made(transport)
            loop.create_task(connected(self))

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tune(listener)  # accepted sockets take these on
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listener.setblocking(False)
    server = await loop.create_server(lambda: Near(up), sock=listener)
    print(json.dumps({"port": listener.getsockname()[1]}), flush=True)

    commands = asyncio.Queue()

    def read_stdin():
        for line in sys.stdin:
            loop.call_soon_threadsafe(commands.put_nowait, line)
        loop.call_soon_threadsafe(commands.put_nowait, None)

    threading.Thread(target=read_stdin, daemon=True).start()
    while (line := await commands.get()) is not None:
        command = json.loads(line)
        if "set" in command:
            if "up" in command["set"]:
                up.set(command["set"]["up"])
            if "down" in command["set"]:
                down.set(command["set"]["down"])
            print(json.dumps({"ok": True}), flush=True)
        else:
            print(json.dumps({"up": up.stats, "down": down.stats}), flush=True)
    server.close()


asyncio.run(main())
