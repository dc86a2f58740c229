"""Frames through the tevrin module: every frame of a session in order, the
picture brought up to date in place (the default), timed in process CPU time,
best of three; then one picture at a moment into a NumPy array, to show it is
written in the array's own memory. Prints a Markdown row.
    capi_frames.py SESSION.tvr CORE_FRAMES_PER_SECOND CORE_WITH_PIXELS_FRAMES_PER_SECOND"""

import sys
import time

import tevrin


def one_pass(path, format):
    start = time.process_time()
    with tevrin.open(path, checkpoints=False) as r:
        count = sum(1 for _ in r.frames(format))
    return count, time.process_time() - start


path, core_rate, pixels_rate = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
for format in ("bgra", "rgb"):
    count, seconds = min((one_pass(path, format) for _ in range(3)), key=lambda p: p[1])
    rate = count / seconds
    print(f"| Python: `r.frames({format!r})`, one array brought up to date | {count} | {seconds:.2f} | {rate:.0f} | {100 * rate / core_rate:.0f} % | {100 * rate / pixels_rate:.0f} % |")
with tevrin.open(path, checkpoints=False) as r:
    picture = r.frame_at(1.0, "bgra")
    assert picture.base is None and picture.flags.owndata  # libtvr wrote into the array itself
