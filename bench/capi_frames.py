"""Frames through the tevrin module: every frame of a session in order, the
picture brought up to date in place (the default), timed in process CPU time
(opening the recording included). Seven rounds, each taking in turn the C++
core's pass and its pass with pixels (tvr-bench-capi --pass, a process of its
own) and the module's passes, so that a round's ways share the machine's load;
prints Markdown rows of the best of each, then the spread over the rounds of
the module's rate against the same round's core with pixels. Then one picture
at a moment into a NumPy array, to show it is written in the array's own
memory.
    capi_frames.py SESSION.tvr TVR_BENCH_CAPI"""

import statistics
import subprocess
import sys
import time

import tevrin


def module_pass(path, format):
    start = time.process_time()
    with tevrin.open(path, checkpoints=False) as r:
        count = sum(1 for _ in r.frames(format))
    return count, time.process_time() - start


def core_pass(bench, path, way):
    frames, seconds = subprocess.run([bench, path, "--pass", way], check=True, capture_output=True, text=True).stdout.split()
    return int(frames), float(seconds)


path, bench = sys.argv[1], sys.argv[2]
ways = {
    "core": lambda: core_pass(bench, path, "core"),
    "pixels": lambda: core_pass(bench, path, "pixels"),
    "bgra": lambda: module_pass(path, "bgra"),
    "rgb": lambda: module_pass(path, "rgb"),
}
rounds = [{name: way() for name, way in ways.items()} for _ in range(7)]


def rate(figures):
    return figures[0] / figures[1]


best = {name: max((r[name] for r in rounds), key=rate) for name in ways}
for format in ("bgra", "rgb"):
    count, seconds = best[format]
    print(
        f"| Python: `r.frames({format!r})`, one array brought up to date | {count} | {seconds:.2f} | "
        f"{rate(best[format]):.0f} | {100 * rate(best[format]) / rate(best['core']):.0f} % | "
        f"{100 * rate(best[format]) / rate(best['pixels']):.0f} % |"
    )
ratios = sorted(100 * rate(r["bgra"]) / rate(r["pixels"]) for r in rounds)
print(
    f"\nPython BGRA against the core with pixels, round by round: min {ratios[0]:.0f} %, "
    f"median {statistics.median(ratios):.0f} %, max {ratios[-1]:.0f} %; best against best "
    f"{100 * rate(best['bgra']) / rate(best['pixels']):.0f} %",
    file=sys.stderr,
)
with tevrin.open(path, checkpoints=False) as r:
    picture = r.frame_at(1.0, "bgra")
    assert picture.base is None and picture.flags.owndata  # libtvr wrote into the array itself
