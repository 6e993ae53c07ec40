#!/usr/bin/env python3
"""Start to first chat page and settled memory: OvranaCode's window against surf.

usage: window_start.py OVRANACODE DEVSERVICE RUNS SETTLE_LIMIT_S
Runs on the X display of its caller (scripts/bench-window starts Xvfb) and starts
openbox on it. Each run starts a fresh reference service (--demo-user, so the
login form sends itself, and --log-requests), then one client with fresh
settings, caches and cookies: `ovranacode` (its shell page frames the chat page
through the local proxy; the login form sends itself) or `surf SERVICE/chat`.
The service's session cookie is Secure, which a browser keeps only from HTTPS;
ovranacode's proxy rewrites it for its local pages, surf cannot: surf starts with
the session (logged in with a POST beforehand, put in its cookie file) and skips
the login that ovranacode goes through (a few loopback round trips). The clients alternate; one warm-up run of each is not counted.

Signals, each a line's arrival time after the client was started:
- "chat page asked": the service's request line for GET /chat with a session
  (ovranacode: the one after its POST /login; surf: its first);
- "page running": its first GET /api/chat/tool_events, the chat page's own script
  asking for its feed, so the page has been parsed and runs (the common signal);
- for ovranacode only, its own "[OvranaNav] loaded href=" line of the shell page.
Memory: the proportional (PSS) and resident (RSS) sizes summed over the client's
whole process tree, sampled each second after the page runs until three
samples in a row lie within 2 % (at most SETTLE_LIMIT_S seconds).
Prints the medians and the ratios ovranacode / surf as a table, then JSON.
"""
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

LINE_LIMIT_S = 60


class Lines:
    """A child's output lines, each stamped with time.monotonic() on arrival."""

    def __init__(self, stream):
        self._lines = []
        self._changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self._changed:
                self._lines.append((time.monotonic(), raw.decode(errors="replace").rstrip("\n")))
                self._changed.notify_all()

    def first(self, text, limit_s=LINE_LIMIT_S, after=0):
        """(time, line, index) of the first line from index `after` on containing text,
        or None after limit_s."""
        deadline = time.monotonic() + limit_s
        with self._changed:
            while True:
                for index in range(after, len(self._lines)):
                    stamp, line = self._lines[index]
                    if text in line:
                        return stamp, line, index
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(left)

    def text(self):
        with self._changed:
            return "\n".join(line for _, line in self._lines)


def spawn(args, env, cwd=None):
    # A session of its own: the client and every helper it starts can be ended together.
    return subprocess.Popen(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def memory_kb(pids):
    pss = rss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def settled_memory(root, limit_s):
    samples = []
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        time.sleep(1)
        tree = process_tree(root)
        samples.append((memory_kb(tree), len(tree)))
        last = [pss for (pss, _), _ in samples[-3:]]
        if len(last) == 3 and max(last) <= min(last) * 1.02:
            break
    (pss, rss), count = samples[-1]
    return pss / 1024, rss / 1024, count


def end(process):
    """Ends a child we started, then whatever is left of its tree, by PID."""
    tree = process_tree(process.pid)
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    for pid in tree[1:]:
        for _ in range(50):
            if not os.path.exists(f"/proc/{pid}"):
                break
            time.sleep(0.1)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def run_once(client, ovranacode, devservice, settle_limit_s):
    home = tempfile.mkdtemp(prefix=f"ovrana-bench-{client}.")
    env = dict(os.environ, HOME=home)
    for name in ("CACHE", "CONFIG", "DATA"):
        env[f"XDG_{name}_HOME"] = os.path.join(home, name.lower())
    env["XDG_RUNTIME_DIR"] = os.path.join(home, "runtime")
    for folder in ("cache", "config", "data", "runtime", "app"):
        os.makedirs(os.path.join(home, folder), mode=0o700)
    service = spawn([devservice, "--port", "0", "--demo-user", "demo", "--log-requests"], env)
    service_lines = Lines(service.stdout)
    client_process = None
    try:
        ready = service_lines.first("listening on ", 20)
        if not ready:
            raise RuntimeError("reference service did not start:\n" + service_lines.text())
        base_url = ready[1].split("listening on ")[1]
        if client == "ovranacode":
            with open(os.path.join(home, "app", "config.json"), "w") as f:
                json.dump({"ovrana_url": base_url}, f)
            env = dict(env, OVRANA_APP_ROOT=os.path.join(home, "app"), OVRANA_LOCAL_PORT=str(free_port()))
            args = [ovranacode]
        else:
            cookies = os.path.join(home, "cookies.txt")
            write_session_cookie(base_url, cookies)
            args = ["surf", "-c", cookies, base_url + "/chat"]
        started = time.monotonic()
        client_process = spawn(args, env, cwd=home)
        client_lines = Lines(client_process.stdout)
        result = {}
        seen = (0, "", 0)
        # The chat page asked for once logged in, then its script's first feed request.
        signals = [("chat page asked", "request GET /chat"), ("page running", "request GET /api/chat/tool_events")]
        if client == "ovranacode":
            signals.insert(0, (None, "request POST /login"))
        for name, text in signals:
            seen = service_lines.first(text, after=seen[2])
            if not seen:
                raise RuntimeError(f"{client}: no '{text}' line\n{service_lines.text()}\n{client_lines.text()}")
            if name:
                result[name] = (seen[0] - started) * 1000
        if client == "ovranacode":
            own = client_lines.first("[OvranaNav] loaded href=")
            result["own load line"] = (own[0] - started) * 1000 if own else float("nan")
        result["PSS MB"], result["RSS MB"], result["processes"] = settled_memory(client_process.pid, settle_limit_s)
        return result
    finally:
        if client_process:
            end(client_process)
        end(service)
        shutil.rmtree(home, ignore_errors=True)


def write_session_cookie(base_url, path):
    """Logs in as the demo user and writes the session into a cookie file of the
    Netscape format, without the Secure flag (the service here is plain HTTP)."""

    class Keep(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args):
            return None

    try:
        urllib.request.build_opener(Keep).open(base_url + "/login", data=b"user=demo")
        raise RuntimeError("login was not answered with a redirect")
    except urllib.error.HTTPError as answer:
        cookie = answer.headers["Set-Cookie"].split(";")[0]
    name, value = cookie.split("=", 1)
    with open(path, "w") as f:
        f.write(f"127.0.0.1\tFALSE\t/\tFALSE\t{int(time.time()) + 86400}\t{name}\t{value}\n")


def start_window_manager():
    manager = spawn(["openbox"], dict(os.environ))
    for _ in range(100):
        probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
        if "window id" in probe.stdout:
            return manager
        time.sleep(0.1)
    end(manager)
    raise RuntimeError("openbox did not start")


def main():
    ovranacode, devservice, runs, settle_limit_s = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    clients = ("ovranacode", "surf")
    results = {client: [] for client in clients}
    manager = start_window_manager()
    try:
        for round_number in range(runs + 1):
            for client in clients:
                result = run_once(client, ovranacode, devservice, settle_limit_s)
                if round_number:  # the first round warms the disk cache and is not counted
                    results[client].append(result)
    finally:
        end(manager)

    measures = ["chat page asked", "page running", "PSS MB", "RSS MB", "processes", "own load line"]
    units = {"chat page asked": "ms", "page running": "ms", "own load line": "ms"}
    print(f"Window start and settled memory, {runs} runs each (medians); ratio = ovranacode / surf")
    print(f"{'measure':<34}{'ovranacode':>12}{'surf':>10}{'ratio':>8}")
    medians = {}
    for measure in measures:
        row = {c: statistics.median(r[measure] for r in results[c]) for c in clients if measure in results[c][0]}
        medians[measure] = row
        label = measure + (f" ({units[measure]})" if measure in units else "")
        surf = f"{row['surf']:>10.0f}" if "surf" in row else f"{'-':>10}"
        ratio = f"{row['ovranacode'] / row['surf']:>8.2f}" if row.get("surf") else f"{'-':>8}"
        print(f"{label:<34}{row['ovranacode']:>12.0f}{surf}{ratio}")
    print(json.dumps({"medians": medians, "runs": results}))


if __name__ == "__main__":
    main()
