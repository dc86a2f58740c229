#!/usr/bin/python3
"""Records a real X session under Xvfb as a screen recorder does, for the text
tests and benchmarks: real xterms running tmux, typed into a few characters a
frame, screenshot after screenshot into our writer (tvr-bench-make-session:
a frame every 200 ms, a key frame every few seconds), with the truth of which
words stood on screen when (tmux capture-pane, taken with each screenshot) and
the oracle's reading (the tesseract program on each window's settled picture).

  scripts/record-screen-session.py SCENE OUT_DIR [--build BUILD_DIR] [--keep]

Needs tvr-bench-make-session built in BUILD_DIR (build), and Xvfb, xterm, tmux,
xdotool, ImageMagick, xclock, openbox and tesseract (scripts/setup.sh all).
Takes a minute or two; the Korean text needs a UTF-8 locale (C.UTF-8 is set).

SCENE: typing (1024 x 768, a wide-cell CJK monospace font, black on white on
a coloured desktop, `clear` between scenes, Korean), typing-wm (the same under
a window manager: title bars and borders), desktop (1920 x 1080,
a dark xterm in a small font with a log scrolling 4-6 lines a second, a light
xterm paging a file in `less`, a ticking clock, a gradient wallpaper),
proportional (a proportional face in a light xterm on a fractal wallpaper),
side-by-side (1280 x 800, two xterms on the same rows, one typed into, one
scrolling, light and dark) or fullscreen (1280 x 800, one dark xterm over the
whole screen, output scrolling).

Writes OUT_DIR/SCENE.tvr, OUT_DIR/SCENE.truth (word or Korean phrase, then each span
of time it stood on screen: "w|p <TAB> text <TAB> startMs <TAB> endMs") and
OUT_DIR/SCENE.oracle ("text <TAB> ms": a word the oracle read in a window that
had stood still a second at ms).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

FRAME_MS = 200
SETTLED_FRAMES = 5  # a window unchanged this many frames has settled (1 s)
WORD = re.compile(r"[A-Za-z0-9]{3,}|[\uac00-\ud7a3]{2,}")
# A Korean phrase: Hangul words with single spaces between them.
PHRASE = re.compile(r"[\uac00-\ud7a3]+(?: [\uac00-\ud7a3]+)+")


def run(*args, **kw):
    return subprocess.run(list(args), check=True, **kw)


class Session:
    def __init__(self, width, height, work):
        self.width, self.height, self.work = width, height, work
        self.started = []
        self.shots = []
        self.truth_frames = []  # per frame: {pane: [lines]}
        self.windows = {}  # pane -> (x, y, w, h) of its xterm on the screen
        self.sock = "rec%d" % os.getpid()
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
                                 "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        self.started.append(xvfb)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)

    def spawn(self, *args):
        p = subprocess.Popen(list(args), env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started.append(p)
        return p

    def tmux(self, *args, capture=False):
        r = subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null"] + list(args), env=self.env,
                           capture_output=True, text=True)
        return r.stdout if capture else None

    def wallpaper(self, pattern):
        png = os.path.join(self.work, "wallpaper.png")
        run("convert", "-size", "%dx%d" % (self.width, self.height), pattern, png)
        # display sets the root window's picture and ends.
        subprocess.run(["timeout", "10", "display", "-window", "root", png], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def terminal(self, pane, geometry, font, size, bg, fg, command="bash --norc --noprofile"):
        """An xterm at geometry (COLSxROWS+X+Y) running tmux session pane."""
        self.tmux("new-session", "-d", "-s", pane, "-x", geometry.split("x")[0],
                  "-y", geometry.split("x")[1].split("+")[0], command)
        self.tmux("set-option", "-g", "status", "off")
        self.tmux("set-environment", "-g", "PS1", "$ ")
        self.spawn("xterm", "-geometry", geometry, "-fa", font, "-fs", str(size), "-bg", bg, "-fg", fg, "-u8",
                   "-b", "0", "-bw", "0", "+sb", "-T", pane, "-e", "tmux", "-L", self.sock, "attach", "-t", pane)
        for _ in range(100):
            r = subprocess.run(["xdotool", "search", "--name", "^%s$" % pane], env=self.env, capture_output=True,
                               text=True)
            if r.stdout.strip():
                break
            time.sleep(0.1)
        time.sleep(0.8)
        win = r.stdout.split()[0]
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], env=self.env, capture_output=True,
                             text=True).stdout
        g = dict(line.split("=") for line in geo.split())
        self.windows[pane] = (int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))
        self.send(pane, "PS1='$ '; clear", enter=True)

    def send(self, pane, text, enter=False):
        if text:
            self.tmux("send-keys", "-t", pane, "-l", text)
        if enter:
            self.tmux("send-keys", "-t", pane, "Enter")

    def shot(self, settle=0.08):
        time.sleep(settle)
        path = os.path.join(self.work, "shot_%05d.bmp" % len(self.shots))
        run("import", "-window", "root", "BMP3:" + path, env=self.env)
        self.shots.append(path)
        self.truth_frames.append({p: self.tmux("capture-pane", "-p", "-t", p, capture=True).split("\n")
                                  for p in self.windows})

    def type(self, pane, text, per_frame=3, enter=True, hold=0):
        for i in range(0, len(text), per_frame):
            self.send(pane, text[i:i + per_frame])
            self.shot()
        if enter:
            self.send(pane, "", enter=True)
            self.shot()
        self.hold(hold)

    def hold(self, frames):
        for _ in range(frames):
            self.shot()

    def close(self):
        self.tmux("kill-server")
        for p in reversed(self.started):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def scene_typing(s, window_manager=False):
    s.wallpaper("xc:#3a6ea5")
    if window_manager:
        # Title bars and borders, as on a desktop.
        s.spawn("openbox")
        time.sleep(1.0)
    s.terminal("term", "72x28+40+40", "NanumGothicCoding", 13, "white", "black")
    s.type("term", "echo The quick brown fox jumps over the lazy dog", hold=8)
    s.type("term", "ls /usr/share/common-licenses", hold=8)
    s.type("term", "printf 'invoice 2291 total 8675309 paid\\n'", hold=6)
    s.type("term", "clear", hold=2)
    s.type("term", "echo '바다거북이 헤엄친다 오늘 날씨'", per_frame=2, hold=8)
    s.type("term", "head -12 /usr/share/common-licenses/GPL-3", hold=10)
    s.type("term", "clear", hold=2)
    s.type("term", "echo zephyrine quokka marmalade 4096 bytes", hold=6)
    s.type("term", "uname -s; echo done", hold=6)


def scene_desktop(s):
    s.wallpaper("gradient:#16324f-#7fa7c9")
    s.spawn("xclock", "-digital", "-update", "1", "-geometry", "260x40+1600+20", "-face", "DejaVu Sans Mono-14")
    s.terminal("logs", "100x40+20+80", "DejaVu Sans Mono", 9, "#1e1e1e", "#d4d4d4")
    s.terminal("pager", "90x44+900+120", "DejaVu Sans Mono", 10, "#fafafa", "#202020")
    s.send("pager", "less /usr/share/common-licenses/GPL-3", enter=True)
    log = ("n=0; for w in alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima; do "
           "for k in 1 2 3 4 5; do n=$((n+1)); echo \"worker-$w request $n served in $((n*37%900)) ms status=ok\"; "
           "sleep 0.4; done; echo \"경고: 디스크 공간 부족 node-$n\"; done")
    s.send("logs", log, enter=True)
    for page in range(6):
        s.hold(15)
        s.send("pager", " ")
    s.hold(5)


def scene_proportional(s):
    # A proportional face in the terminal's cells: glyphs of uneven widths,
    # wide gaps after narrow letters.
    s.wallpaper("plasma:fractal")
    s.terminal("term", "80x24+60+60", "DejaVu Sans", 12, "#fffff0", "#101010")
    s.type("term", "echo Wilhelmina filled jiggly illuminated minimum widths", hold=8)
    s.type("term", "ls /usr/share/common-licenses", hold=8)
    s.type("term", "echo '가나다라 마바사 proportional 글꼴'", per_frame=2, hold=8)
    s.type("term", "head -8 /usr/share/common-licenses/Apache-2.0", hold=10)


def scene_side_by_side(s):
    # Two windows on the same rows: one types while the other scrolls.
    s.wallpaper("gradient:#403020-#a08060")
    s.terminal("left", "60x30+10+40", "DejaVu Sans Mono", 11, "white", "black")
    s.terminal("right", "60x30+650+40", "DejaVu Sans Mono", 11, "#202830", "#e0e0e0")
    s.send("right", "for i in $(seq 1 40); do echo \"right pane line $i checksum $((i*7919%10007))\"; sleep 0.5; done",
           enter=True)
    s.type("left", "echo left window types while the right one scrolls", hold=6)
    s.type("left", "printf 'kettle 314 lantern 2718 meadow\\n'", hold=8)
    s.type("left", "echo '오른쪽 창 스크롤 중'", per_frame=2, hold=8)


def scene_fullscreen(s):
    # One terminal over the whole screen, light on dark, output scrolling.
    s.terminal("full", "160x50+0+0", "DejaVu Sans Mono", 10, "#101418", "#c8d0c8")
    s.type("full", "seq 1 30 | sed 's/^/record number /'", hold=6)
    s.type("full", "head -30 /usr/share/common-licenses/GPL-3", hold=10)
    s.type("full", "echo fullscreen terminal reads 4711 widgets", hold=6)


SCENES = {"typing": (1024, 768, scene_typing, 15),
          "proportional": (1024, 768, scene_proportional, 15),
          "side-by-side": (1280, 800, scene_side_by_side, 15),
          "fullscreen": (1280, 800, scene_fullscreen, 15),
          "typing-wm": (1024, 768, lambda s: scene_typing(s, window_manager=True), 15), "desktop": (1920, 1080, scene_desktop, 50)}


def spans(frames):
    """Text -> list of [first, last] frame runs it stood on screen in."""
    runs = {}
    for i, panes in enumerate(frames):
        for kind, text in panes:
            r = runs.setdefault((kind, text), [])
            if r and r[-1][1] == i - 1:
                r[-1][1] = i
            else:
                r.append([i, i])
    return runs


def items_on_screen(panes):
    items = set()
    for lines in panes.values():
        for line in lines:
            for w in WORD.findall(line):
                items.add(("w", w))
            for phrase in PHRASE.findall(" ".join(line.split())):
                items.add(("p", phrase))
    return items


def oracle(s, out):
    """The tesseract program on each window's picture once it stood still a second."""
    read = []
    for pane, (x, y, w, h) in s.windows.items():
        last = None
        for i in range(SETTLED_FRAMES - 1, len(s.truth_frames)):
            now = s.truth_frames[i][pane]
            if any(s.truth_frames[j][pane] != now for j in range(i - SETTLED_FRAMES + 1, i)) or now == last:
                continue
            last = now
            crop = os.path.join(s.work, "crop.png")
            run("convert", s.shots[i], "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", crop)
            text = subprocess.run(["tesseract", crop, "-", "-l", "eng+kor"], capture_output=True,
                                  text=True).stdout
            for line in text.split("\n"):
                for word in WORD.findall(line):
                    read.append((word, i * FRAME_MS))
                for phrase in PHRASE.findall(" ".join(line.split())):
                    read.append((phrase, i * FRAME_MS))
    with open(out, "w", encoding="utf-8") as f:
        for word, ms in read:
            f.write("%s\t%d\n" % (word, ms))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scene", choices=sorted(SCENES))
    ap.add_argument("out")
    ap.add_argument("--build", default="build")
    ap.add_argument("--keep", action="store_true", help="keep the screenshots (printed)")
    args = ap.parse_args()
    width, height, scene, key_every = SCENES[args.scene]
    maker = os.path.join(args.build, "bench", "tvr-bench-make-session")
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="screen-session-")
    s = Session(width, height, work)
    try:
        scene(s)
    finally:
        s.close()
    try:
        base = os.path.join(args.out, args.scene)
        run(maker, base + ".tvr", str(FRAME_MS), str(key_every), "-", *s.shots)
        runs = spans([items_on_screen(f) for f in s.truth_frames])
        with open(base + ".truth", "w", encoding="utf-8") as f:
            for (kind, text), rs in sorted(runs.items()):
                for first, last in rs:
                    f.write("%s\t%s\t%d\t%d\n" % (kind, text, first * FRAME_MS, (last + 1) * FRAME_MS))
        if shutil.which("tesseract"):
            oracle(s, base + ".oracle")
        else:
            print("no tesseract program: no oracle written", file=sys.stderr)
        print("%s: %d frames, %d bytes" % (base + ".tvr", len(s.shots), os.path.getsize(base + ".tvr")))
    finally:
        if args.keep:
            print("screenshots kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
