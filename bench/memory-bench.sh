#!/usr/bin/env bash
# Peak memory of every tvrtool command that walks a recording and of both
# players, on generated recordings that hold far more than they show: a 1 GB
# file of empty records (sparse, 89 M records of 12 bytes after one small key
# frame) and one key frame of 8192 x 4096 at 32 bits (a 128 MiB picture).
# Usage: bench/memory-bench.sh BUILD_DIR [BUILD_DIR...]  (one column each,
# side by side in one run). Peak is the process's own (getrusage of the
# child); players run offscreen for PLAYER_SECONDS (default 8) and are ended.
# WHAT=tools or WHAT=players measures only those.
set -euo pipefail
WORK=$(mktemp -d /tmp/tvr-memory-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
python3 - "$WORK" "${PLAYER_SECONDS:-8}" "${WHAT:-all}" "$@" <<'PY'
import os, signal, subprocess, sys, time
work, seconds, what, builds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]

GENERATE = r"""
import struct, sys, zlib
empty, bigkey = sys.argv[1], sys.argv[2]

def bmp(width, height, bits, fill):
    row = (width * bits // 8 + 3) // 4 * 4
    image = row * height
    head = struct.pack("<2sIHHI", b"BM", 54 + image, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image, 2835, 2835, 0, 0)
    return head + info + fill * image

def record(kind, delay, payload):
    return struct.pack("<iii", kind, delay, len(payload)) + payload

with open(empty, "wb") as f:
    first = record(11, 40, zlib.compress(bmp(64, 48, 24, b"\x80"), 9))
    f.write(first)
    records = (1_000_000_000 - len(first)) // 12
    f.truncate(len(first) + 12 * records)  # zeros: records of kind 0, Size 0, Delay 0
with open(bigkey, "wb") as f:
    f.write(record(11, 1000, zlib.compress(bmp(8192, 4096, 32, b"\x40"), 1)))
"""

empty = os.path.join(work, "empty-1g.tvr")
bigkey = os.path.join(work, "key-8192x4096x32.tvr")
# Made in a process of its own: a child forked from this one would count
# this one's pages as its own until it runs its program.
subprocess.run([sys.executable, "-c", GENERATE, empty, bigkey], check=True)

def peak(argv, stop_after=None):
    """Peak resident MB of one run, ended (SIGTERM, then SIGKILL) after stop_after seconds."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work, env=env)
    began, signalled = time.monotonic(), 0
    while True:
        pid, _, usage = os.wait4(p.pid, os.WNOHANG)
        if pid == p.pid:
            p.returncode = 0  # reaped here; keeps Popen from waiting again
            return usage.ru_maxrss // 1024
        waited = time.monotonic() - began
        if stop_after and waited > stop_after and signalled == 0:
            p.send_signal(signal.SIGTERM)
            signalled = 1
        elif stop_after and waited > stop_after + 5 and signalled == 1:
            p.kill()
            signalled = 2
        time.sleep(0.05)

def fresh(name):
    path = os.path.join(work, name)
    subprocess.run(["rm", "-rf", path])
    return path

def commands(tool, rec):
    return [
        ("info", [tool, "info", rec]),
        ("check", [tool, "check", rec]),
        ("voice", [tool, "voice", "-y", rec, fresh("v.wav")]),
        ("frames", [tool, "frames", "-y", rec, fresh("frames")]),
        ("export", [tool, "export", "-y", rec, fresh("e.mp4")]),
        ("export .gif", [tool, "export", "-y", rec, fresh("e.gif")]),
        ("index", [tool, "index", "--rebuild", "--jobs", "1", "--cache-dir", fresh("cache"), rec]),
        ("thumbnail", [tool, "thumbnail", rec, fresh("t.png"), "--size", "256"]),
        ("still", [tool, "still", rec, "--at", "0", fresh("s.png")]),
        ("sheet", [tool, "sheet", rec, fresh("sh.png"), "--count", "4"]),
    ]

print("| recording | program | " + " | ".join(builds) + " |")
print("|---|---|" + "---:|" * len(builds))
for rec in (empty, bigkey):
    rows = {}
    for build in builds:
        tool = os.path.join(build, "tools", "tvrtool")
        for name, argv in commands(tool, rec) if what != "players" else []:
            rows.setdefault("tvrtool " + name, []).append(peak(argv, 300))
        for player in ("tevrin-player", "tevrin-player-r3") if what != "tools" else ():
            rows.setdefault(player, []).append(peak([os.path.join(build, "app", player), rec], seconds))
    for name, values in rows.items():
        print(f"| {os.path.basename(rec)} | {name} | " + " | ".join(f"{v} MB" for v in values) + " |")
PY
