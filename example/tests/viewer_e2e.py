#!/usr/bin/env python3
"""The viewer as a person uses it: a private Xvfb, real X input through xdotool, the program's
standard output, and screenshots with ImageMagick. Exits 77 (skipped) without those tools.

  viewer_e2e.py --viewer BIN --run-dir DIR --close-tool BIN [--shots DIR]

The cursor is captured (disabled) while the viewer runs, so GLFW counts pointer motion from the
window's centre, to which it warps the pointer back after every move. Moving the pointer from the
centre by (dx, dy) therefore moves the viewer's cursor by (dx, dy); Pointer keeps track of it.
"""
import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
CENTRE = (512, 384)
# Menu layout (movie pixels = window pixels: the menu covers the 1024 x 768 window).
CONTINUE = (512, 268)
EXIT = (512, 344)
TRACK_LEFT, TRACK_Y = 412, 450  # brightness = x - TRACK_LEFT
KNOB_AT_100 = (512, 450)
# Window areas (x, y, w, h) of the first view.
TITLE_BOX = (390, 112, 250, 38)   # top of the menu panel; dark sky without the menu
FLOOR_BOX = (40, 690, 200, 60)    # floor, outside the menu panel
CUBE_BOX = (280, 180, 470, 460)   # the cube's face
MOVIE_BOX = (400, 310, 240, 190)  # the movie on the cube's face
SCENE_BOX = (0, 100, 1024, 668)   # all but the frame statistics


class Failure(Exception):
    pass


class Viewer:
    def __init__(self, binary, run_dir, env):
        self.proc = subprocess.Popen([binary], cwd=run_dir, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        self.stderr = []
        threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_line(self, prefix, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                if self.proc.poll() is not None and self.lines.empty():
                    break
                continue
            self.seen.append(line)
            if line.startswith(prefix):
                return line
        raise Failure("no output line starting %r; saw %r" % (prefix, self.seen[-10:]))

    def wait_exit(self, timeout=15.0):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the viewer did not end")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Desktop:
    def __init__(self, tools_env, shots):
        self.env = tools_env
        self.shots = shots
        self.count = 0

    def xdo(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def shot(self, name):
        self.count += 1
        path = os.path.join(self.shots, "%02d-%s.png" % (self.count, name))
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def mean(self, path, box):
        x, y, w, h = box
        out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                              "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                             capture_output=True, text=True, check=True).stdout
        return float(out)

    def colour(self, path, x, y):
        out = subprocess.run(["convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"],
                             capture_output=True, text=True, check=True).stdout
        return out.strip()

    def changed(self, a, b, box):
        """Share of pixels in box that differ by more than 5%."""
        x, y, w, h = box
        crop = ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        p = subprocess.run(["compare", "-metric", "AE", "-fuzz", "5%",
                            "(", a, *crop, ")", "(", b, *crop, ")", "null:"],
                           capture_output=True, text=True)
        return float(p.stderr.split()[0]) / (w * h)


class Pointer:
    """The viewer's (unbounded) cursor, moved by relative motion from the window's centre."""

    def __init__(self, desk):
        self.desk = desk
        self.pos = CENTRE

    def move_to(self, target):
        dx, dy = target[0] - self.pos[0], target[1] - self.pos[1]
        self.desk.xdo("mousemove", CENTRE[0] + dx, CENTRE[1] + dy)
        self.pos = target
        time.sleep(0.4)  # GLFW warps the pointer back to the centre

    def click(self, target):
        self.move_to(target)
        self.desk.xdo("click", 1)
        time.sleep(0.2)


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = os.read(r, 32).decode().strip()
    os.close(r)
    if not number:
        proc.kill()
        raise Failure("Xvfb did not start")
    return proc, ":" + number


def wait_for_window(desk, viewer):
    end = time.time() + 20
    while time.time() < end:
        p = subprocess.run(["xdotool", "search", "--name", "^Horde3D Tessavane"], env=desk.env,
                           capture_output=True, text=True)
        if p.stdout.split():
            return p.stdout.split()[0]
        if viewer.proc.poll() is not None:
            raise Failure("the viewer ended at start: %r" % "".join(viewer.stderr))
        time.sleep(0.2)
    raise Failure("no viewer window")


def expect(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        raise Failure(what)


def session(args, env, desk):
    """Start, Continue, the cube, W, ESC, the slider, ESC twice, the slider, close the window."""
    desk.xdo("mousemove", *CENTRE)
    viewer = Viewer(args.viewer, args.run_dir, env)
    try:
        window = wait_for_window(desk, viewer)
        time.sleep(3.0)  # engine start, first frames of both movies
        pointer = Pointer(desk)
        menu = desk.shot("menu")
        expect(desk.mean(menu, TITLE_BOX) > 0.15, "the menu shows at start")

        pointer.click(CONTINUE)
        line = viewer.wait_line("command: menu")
        expect(line.startswith("command: menu args: continue userdata:"), "Continue prints " + line)
        time.sleep(1.0)
        scene = desk.shot("scene")
        expect(desk.mean(scene, TITLE_BOX) < 0.1, "the menu is gone after Continue")
        expect(desk.mean(scene, FLOOR_BOX) > 1.4 * desk.mean(menu, FLOOR_BOX),
               "the menu covered the whole window (the floor was dimmed)")
        time.sleep(0.3)
        later = desk.shot("scene-later")
        expect(desk.changed(scene, later, MOVIE_BOX) > 0.002, "the movie on the cube moves")

        desk.xdo("keydown", "w")
        time.sleep(0.3)
        desk.xdo("keyup", "w")
        time.sleep(0.5)
        moved = desk.shot("after-w")
        expect(desk.changed(later, moved, SCENE_BOX) > 0.05, "W moves the camera")

        desk.xdo("key", "Escape")
        time.sleep(1.5)
        expect(desk.mean(desk.shot("menu-again"), TITLE_BOX) > 0.15, "ESC opens the menu again")
        pointer.click((TRACK_LEFT + 20, TRACK_Y))
        line = viewer.wait_line("command: brightness")
        expect(line.startswith("command: brightness args: 20 userdata:"), "slider prints " + line)
        desk.xdo("key", "Escape")
        time.sleep(1.0)
        dark = desk.shot("dark")
        expect(desk.mean(dark, TITLE_BOX) < 0.1, "ESC closes the menu")

        # Opened again, the menu starts from its beginning: the knob is back at 100.
        desk.xdo("key", "Escape")
        time.sleep(1.5)
        again = desk.shot("menu-third")
        expect(desk.colour(again, *KNOB_AT_100) == desk.colour(menu, *KNOB_AT_100),
               "the menu starts from its beginning (knob at 100)")
        pointer.click((TRACK_LEFT + 200, TRACK_Y))
        line = viewer.wait_line("command: brightness")
        expect(line.startswith("command: brightness args: 200 userdata:"), "slider prints " + line)
        pointer.click(CONTINUE)
        viewer.wait_line("command: menu args: continue")
        time.sleep(1.0)
        bright = desk.shot("bright")
        expect(desk.mean(bright, CUBE_BOX) > desk.mean(dark, CUBE_BOX) + 0.05,
               "brightness 200 lights the cube more than 20 (%.3f against %.3f)"
               % (desk.mean(bright, CUBE_BOX), desk.mean(dark, CUBE_BOX)))
        if args.shots:
            shutil.copy(menu, os.path.join(args.shots, "viewer-menu.png"))
            shutil.copy(scene, os.path.join(args.shots, "viewer-scene.png"))

        subprocess.run([args.close_tool, window], env=env, check=True)
        status = viewer.wait_exit()
        expect(status == 0, "closing the window ends the viewer with status 0 (got %d)" % status)
        leftovers = [l for l in viewer.stderr if "ERROR" in l or "Sanitizer" in l]
        expect(not leftovers, "a clean shutdown: %r" % leftovers[:5])
    finally:
        viewer.kill()


def exit_session(args, env, desk):
    desk.xdo("mousemove", *CENTRE)
    viewer = Viewer(args.viewer, args.run_dir, env)
    try:
        wait_for_window(desk, viewer)
        time.sleep(3.0)
        Pointer(desk).click(EXIT)
        line = viewer.wait_line("command: menu")
        expect(line.startswith("command: menu args: exit userdata:"), "Exit prints " + line)
        status = viewer.wait_exit(5)
        expect(status == 0, "Exit ends the viewer at once with status 0 (got %d)" % status)
    finally:
        viewer.kill()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--viewer", required=True)
    ap.add_argument("--run-dir", required=True)
    ap.add_argument("--close-tool", required=True)
    ap.add_argument("--shots", help="keep the screenshots here")
    args = ap.parse_args()
    args.viewer = os.path.abspath(args.viewer)
    args.close_tool = os.path.abspath(args.close_tool)
    for tool in ("Xvfb", "xdotool", "import", "convert", "compare"):
        if not shutil.which(tool):
            print("skipped: no " + tool)
            return SKIP

    shots = args.shots or tempfile.mkdtemp(prefix="viewer-shots-")
    os.makedirs(shots, exist_ok=True)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    desk = Desktop(env, shots)
    try:
        session(args, env, desk)
        exit_session(args, env, desk)
        print("all checks passed")
        return 0
    except Failure as f:
        print("FAIL " + str(f) + " (screenshots in " + shots + ")")
        return 1
    finally:
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
