#!/usr/bin/python3
"""The screen's text on real recorded sessions (scripts/record-screen-session.py),
judged against the truth of what stood on screen when and measured against the
oracle (the tesseract program on each window's settled picture):

  bench/real-session-bench.py [--tool build/tools/tvrtool] SESSION.tvr...

For each session: the index's time (wall and CPU) as a multiple of real time;
recall, the share of the words (and Korean phrases) that stood on screen a
second or more that `search` finds at a moment they were there; the same
share of those the oracle read; false hits (a word found only at moments it
was not on screen, and absent words found at all).
"""
import argparse
import json
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

# Words that stand on no screen of the sessions: searching them must find nothing.
ABSENT = ["zanzibar", "quixotic", "marsupial", "pineapple", "helicopter", "saxophone", "volcano", "glacier",
          "tangerine", "labyrinth", "umbrella", "xylophone", "penguin", "cathedral", "hammock", "walrus",
          "nebula", "origami", "tundra", "yodel", "국수", "비행기", "코끼리", "무지개"]
MIN_SHOWN_MS = 1000
PHRASE = re.compile(r"[\uac00-\ud7a3]+(?: [\uac00-\ud7a3]+)+")


def load_truth(base):
    spans = {}
    with open(base + ".truth", encoding="utf-8") as f:
        for line in f:
            kind, text, start, end = line.rstrip("\n").split("\t")
            # A line holding Korean stands for its Korean phrases (sessions
            # recorded before the truth kept phrases alone).
            for item in ([text] if kind == "w" else PHRASE.findall(text)):
                spans.setdefault((kind, item), []).append((int(start), int(end)))
    return spans


def load_oracle(base):
    read = {}
    if os.path.exists(base + ".oracle"):
        with open(base + ".oracle", encoding="utf-8") as f:
            for line in f:
                text, ms = line.rstrip("\n").split("\t")
                read.setdefault(text, []).append(int(ms))
    return read


LANG = []  # --lang L for index and search, when asked


def search(tool, cache, path, pattern):
    r = subprocess.run([tool, "search", "--json", "--cache-dir", cache] + LANG + [pattern, path], capture_output=True,
                       text=True)
    return [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]


def bench(tool, path):
    base = path[:-4]
    truth = load_truth(base)
    oracle = load_oracle(base)
    cache = tempfile.mkdtemp(prefix="real-session-cache-")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    subprocess.run([tool, "index", "--cache-dir", cache] + LANG + [path], check=True, capture_output=True)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    duration = max(end for spans in truth.values() for _, end in spans) / 1000.0
    wanted = {k: v for k, v in truth.items() if any(e - s >= MIN_SHOWN_MS for s, e in v)}
    found = set()
    false_hits = 0
    missed = []
    for (kind, text), spans in sorted(wanted.items()):
        hits = search(tool, cache, path, text)
        on = [h for h in hits if any(h["start_ms"] < e and h["end_ms"] > s for s, e in spans)]
        if on:
            found.add((kind, text))
        else:
            missed.append(text)
            if hits:
                false_hits += 1
    absent_found = [w for w in ABSENT if search(tool, cache, path, w)]
    oracle_read = {k for k, spans in wanted.items()
                   if any(s <= ms < e for ms in oracle.get(k[1], []) for s, e in spans)}
    phrases = [k for k in wanted if k[0] == "p"]
    result = {
        "session": os.path.basename(path), "seconds": duration, "index_wall_s": round(wall, 1),
        "index_cpu_s": round(cpu, 1), "realtime_x": round(duration / max(wall, 1e-3), 2),
        "words": len(wanted), "found": len(found), "recall": round(len(found) / max(1, len(wanted)), 3),
        "oracle_words": len(oracle_read), "oracle_recall_of_truth": round(len(oracle_read) / max(1, len(wanted)), 3),
        "found_of_oracle": round(len(found & oracle_read) / max(1, len(oracle_read)), 3),
        "korean_phrases": "%d of %d" % (len([p for p in phrases if p in found]), len(phrases)),
        "false_hits": false_hits, "absent_found": "%d of %d" % (len(absent_found), len(ABSENT)),
    }
    print(json.dumps(result, ensure_ascii=False))
    print("  missed: " + ", ".join(missed[:60]), file=sys.stderr)
    subprocess.run(["rm", "-rf", cache])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default="build/tools/tvrtool")
    ap.add_argument("--lang", help="the OCR languages (the tool's own choice when not given)")
    ap.add_argument("sessions", nargs="+")
    args = ap.parse_args()
    if args.lang:
        LANG[:] = ["--lang", args.lang]
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    for path in args.sessions:
        bench(args.tool, path)


if __name__ == "__main__":
    main()
