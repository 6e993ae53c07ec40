#!/usr/bin/env python3
"""Time to first event and the gap between events of an SSE answer, over raw sockets.

usage: sse_timing.py PORT PATH RUNS
Prints: median time to first event (ms), mean gap between events (ms), as JSON.
"""
import json
import socket
import statistics
import sys
import time


def one_run(port, path):
    body = b'{"stream":true}'
    request = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
               f"Accept: text/event-stream\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        start = time.perf_counter()
        s.sendall(request)
        seen, times, data = 0, [], b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
            now = time.perf_counter()
            count = data.count(b"data: ")
            times.extend([now] * (count - seen))
            seen = count
            if b"[DONE]" in data:
                break
    first = (times[0] - start) * 1000
    gaps = [(b - a) * 1000 for a, b in zip(times, times[1:])]
    return first, statistics.mean(gaps) if gaps else 0.0


def main():
    port, path, runs = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    results = [one_run(port, path) for _ in range(runs)]
    print(json.dumps({"first_event_ms": statistics.median(r[0] for r in results),
                      "event_gap_ms": statistics.mean(r[1] for r in results)}))


if __name__ == "__main__":
    main()
