#!/usr/bin/env python3
"""How late each event of an SSE answer reaches the page, over raw sockets.

usage: sse_timing.py PORT PATH RUNS DELAY_MS
The upstream sends its events DELAY_MS apart. An event's delay is its arrival
time after the request was sent, less its place in the upstream's schedule
(i * DELAY_MS for the i-th event). Prints the median and p99 of all events'
delays over RUNS runs, and the delays themselves, in ms, as JSON.
"""
import json
import socket
import statistics
import sys
import time


def one_run(port, path, delay_ms):
    body = b'{"stream":true}'
    request = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
               f"Accept: text/event-stream\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        start = time.perf_counter()
        s.sendall(request)
        seen, delays, data = 0, [], b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
            now = time.perf_counter()
            count = data.count(b"data: {")
            for i in range(seen, count):
                delays.append((now - start) * 1000 - i * delay_ms)
            seen = count
            if b"[DONE]" in data:
                break
    return delays


def main():
    port, path, runs, delay_ms = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    delays = sorted(d for _ in range(runs) for d in one_run(port, path, delay_ms))
    p99 = delays[min(len(delays) - 1, int(round(0.99 * (len(delays) - 1))))]
    print(json.dumps({"median_ms": statistics.median(delays), "p99_ms": p99, "events": len(delays), "delays": delays}))


if __name__ == "__main__":
    main()
