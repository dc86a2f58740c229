"""The tevrin module on two recordings the build writes: one whose every
picture and sample is known (tests/capi/MakeCapiRecording.cpp), one of rendered
text that tvrtool indexes (tests/capi/MakeTextRecording.cpp). Paths come from
the environment ctest sets."""

import os
import re
import subprocess
import sys
import zlib

import numpy as np
import pytest

import tevrin

KNOWN = os.environ["TEVRIN_TEST_RECORDING"]
TEXT = os.environ["TEVRIN_TEST_TEXT_RECORDING"]
README = os.environ["TEVRIN_README"]
# The text index of KNOWN, as `tvrtool index` would leave it: "Invoice 2O25
# total" from 0 to 0.5 s above "marmalade invoice 2025" from 0.1 to 0.4 s.
KNOWN_CACHE = os.environ["TEVRIN_TEST_CACHE"]


def screen(seed):
    """The known recording's screens: pixel (x, y) is R = 10x + seed, G = 20y + seed, B = 7 + seed."""
    y, x = np.mgrid[0:4, 0:8]
    return np.stack([10 * x + seed, 20 * y + seed, np.full_like(x, 7 + seed)], axis=2).astype(np.uint8)


@pytest.fixture
def known():
    with tevrin.open(KNOWN) as r:
        yield r


def test_facts(known):
    assert (known.duration, known.width, known.height, known.frame_count) == (0.5, 8, 4, 4)
    assert (known.voice_rate, known.voice_samples) == (8000, 1600)
    assert "past the end of the file" in known.damage


def test_frame_at_is_exact_and_written_in_place(known):
    expected = screen(0)
    expected[1, 5] = (255, 0, 0)  # the delta at 0.1 s
    picture = known.frame_at(0.15)
    assert picture.shape == (4, 8, 3) and picture.base is None  # an array of its own, written once
    np.testing.assert_array_equal(picture, expected)
    rgba = np.zeros((4, 8, 4), dtype=np.uint8)
    assert known.frame_at(0.45, "rgba", out=rgba) is rgba  # into the caller's array, no copy
    np.testing.assert_array_equal(rgba[..., :3], screen(50))
    assert known.frame_at(0.45, "gray").shape == (4, 8)


def test_frames_in_order_with_their_changes(known):
    seen = [(f.index, f.time, f.changed, f.failed, f.picture.copy()) for f in known.frames()]
    assert [s[:4] for s in seen] == [
        (0, 0.0, (0, 0, 8, 4), False),
        (1, 0.1, (5, 1, 1, 1), False),
        (2, 0.3, (0, 0, 0, 0), True),  # fails: the picture stays
        (3, 0.4, (0, 0, 8, 4), False),
    ]
    for index, *_, picture in seen:
        np.testing.assert_array_equal(picture, known.frame(index))
    assert [f.index for f in known] == [0, 1, 2, 3]  # iterating a recording is its frames
    own = list(known.frames(reuse=False))  # each frame an array of its own, kept whole
    assert len({id(f.picture) for f in own}) == 4
    for f in own:
        np.testing.assert_array_equal(f.picture, known.frame(f.index))


def test_voice(known):
    whole = known.voice(0, 1)
    assert whole.dtype == np.int16 and whole.size == 8000
    assert not whole[:1600].any() and whole[1600:3200].any() and not whole[3200:].any()
    np.testing.assert_array_equal(known.voice(0.25, 0.3), whole[2000:2400])


def test_errors(tmp_path, known):
    with pytest.raises(tevrin.TvrError) as missing:
        tevrin.open(tmp_path / "none.tvr")
    assert missing.value.status == -2 and "none.tvr" in str(missing.value)
    with pytest.raises(ValueError):
        known.frame_at(0, "yuv")
    with pytest.raises(tevrin.TvrError):
        known.frame_at(-1)  # before the first frame
    known.close()
    with pytest.raises(ValueError):
        known.frame_at(0)


def test_search_and_lines_read_the_text_index(known):
    hits = known.search("INVOICE 2025", cache_dir=KNOWN_CACHE)
    # As typed first, then despite OCR's slip (O for 0).
    assert [(h.text, h.time, h.end) for h in hits] == [
        ("marmalade invoice 2025", 0.1, 0.4),
        ("Invoice 2O25 total", 0.0, 0.5),
    ]
    assert hits[0].box == (1, 2, 6, 2) and hits[0].confidence == 90
    assert [h.text for h in known.search("invoice", cache_dir=KNOWN_CACHE, limit=1)] == ["Invoice 2O25 total"]
    assert known.search("porridge", cache_dir=KNOWN_CACHE) == []
    assert [h.text for h in known.lines_at(0.2, cache_dir=KNOWN_CACHE)] == [
        "Invoice 2O25 total",
        "marmalade invoice 2025",
    ]
    assert known.lines_at(0.5, cache_dir=KNOWN_CACHE) == []
    with pytest.raises(ValueError):
        known.search("  ", cache_dir=KNOWN_CACHE)


def test_search_without_an_index_says_how_to_make_one(tmp_path, known):
    for call in (lambda: known.search("invoice", cache_dir=tmp_path), lambda: known.lines_at(0, cache_dir=tmp_path)):
        with pytest.raises(tevrin.NoIndexError, match=r"tvrtool index .*capi\.tvr"):
            call()
    # An index read in other languages is not the one asked for.
    with pytest.raises(tevrin.NoIndexError):
        known.search("invoice", cache_dir=KNOWN_CACHE, languages="deu")


def test_readme_example(tmp_path):
    """The README's Python example runs as written, on a recording of text
    indexed by tvrtool as the README says."""
    example = re.search(r"```python\n(.*?)```", open(README, encoding="utf-8").read(), re.S).group(1)
    os.symlink(TEXT, tmp_path / "talk.tvr")
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "cache"))
    indexed = subprocess.run(
        [os.environ["TEVRIN_TVRTOOL"], "index", "talk.tvr"], cwd=tmp_path, env=env, capture_output=True, text=True
    )
    assert indexed.returncode == 0, indexed.stderr
    done = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert re.search(r"0:00\.7\d\d", done.stdout), done.stdout  # the word came at 0.7 s
    png = open(next(tmp_path.glob("*.png")), "rb").read()
    assert png.startswith(b"\x89PNG") and zlib.crc32(png[12:29]) == int.from_bytes(png[29:33], "big")
