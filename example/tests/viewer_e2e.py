#!/usr/bin/env python3
"""The viewer as a person uses it: a private Xvfb, real X input through xdotool, the program's
standard output, and screenshots with ImageMagick. Exits 77 (skipped) without those tools.

  viewer_e2e.py --viewer BIN --run-dir DIR --close-tool BIN [--render-tool SWFRENDER] [--shots DIR]

The cursor is captured (disabled) while the viewer runs, so GLFW counts pointer motion from the
window's centre, to which it warps the pointer back after every move. Moving the pointer from the
centre by (dx, dy) therefore moves the viewer's cursor by (dx, dy); Pointer keeps track of it.
"""
import argparse
import os
import re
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
POINTER_COLOUR = "#ffd000"  # the menu movie's pointer (menu.movie)
POINTER_FILL_OFFSET = (1, 3)  # its fill's top-left from its tip (inside the outline)
EXIT = (512, 344)
TRACK_LEFT, TRACK_Y = 412, 450  # brightness = x - TRACK_LEFT
KNOB_AT_100 = (512, 450)
MENU_MOVIE = "FlexExample/bin/FlexExample.swf"
# Window areas (x, y, w, h) of the first view.
TITLE_BOX = (390, 112, 250, 38)   # top of the menu panel; dark sky without the menu
BELOW_STATS_BOX = (0, 80, 1024, 688)  # all but the frame statistics
CUBE_BOX = (280, 180, 470, 460)   # the cube's face
MOVIE_BOX = (400, 310, 240, 190)  # the movie on the cube's face
SCENE_BOX = (0, 100, 1024, 668)   # all but the frame statistics
BESIDE_MOVIE_BOX = (0, 100, 400, 668)  # the scene left of the cube's movie: still while the camera is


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
        self.end_expected = False
        self.stderr_reader = threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True)
        self.stderr_reader.start()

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
            self.end_expected = True
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the viewer did not end")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        elif self.proc.returncode != 0 and not self.end_expected:
            # It ended by itself: say how, so that a failed check after a crash shows the cause.
            self.stderr_reader.join(timeout=2)
            print("the viewer ended with status %d; its last error output:\n%s"
                  % (self.proc.returncode, "".join(self.stderr[-40:])), flush=True)


class Desktop:
    def __init__(self, tools_env, shots):
        self.env = tools_env
        self.shots = shots
        self.count = 0

    def xdo(self, *args):
        p = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True)
        if p.returncode != 0:
            raise Failure("xdotool %s: %s" % (" ".join(map(str, args)), p.stderr.strip()))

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

    def menu_pointer(self, path):
        """Top-left of the menu movie's own pointer (amber, tip at its top-left) in a shot, or None."""
        p = subprocess.run(["convert", path, "-alpha", "off", "-fuzz", "12%", "-fill", "black", "+opaque",
                            POINTER_COLOUR, "-fill", "white", "-opaque", POINTER_COLOUR, "-format", "%@",
                            "info:"], capture_output=True, text=True, check=True)
        m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", p.stdout)
        if not m or int(m.group(1)) > 40 or int(m.group(2)) > 40:  # none, or not a pointer's size
            return None
        return int(m.group(3)), int(m.group(4))

    def changed(self, a, b, box, fuzz="5%"):
        """Share of pixels in box that differ by more than fuzz."""
        x, y, w, h = box
        crop = ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-alpha", "off"]
        p = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz,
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

    def click(self, target, button=1):
        self.move_to(target)
        self.desk.xdo("click", button)
        time.sleep(0.2)


def start_xvfb():
    # Xvfb now and then fails to report its display when several start at once; try again.
    for _ in range(5):
        try:
            return start_xvfb_once()
        except Failure:
            time.sleep(0.2)
    raise Failure("Xvfb did not start")


def start_xvfb_once():
    r, w = os.pipe()
    # -noreset: without it the server resets when its last client leaves, and a viewer started
    # right after the previous one ended can find no display.
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = os.read(r, 32).decode().strip()
    os.close(r)
    if not number:
        proc.kill()
        proc.wait()
        raise Failure("Xvfb did not start")
    display = ":" + number
    # Xvfb names its display before every client is let in; wait until one is.
    env = dict(os.environ, DISPLAY=display)
    for _ in range(50):
        if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0:
            return proc, display
        time.sleep(0.1)
    proc.kill()
    proc.wait()
    raise Failure("Xvfb lets no client in")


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


def shot_when(desk, name, ready, timeout=20.0):
    """Screenshots until ready(path) holds (a slow machine, sanitizers); the last one either way."""
    end = time.time() + timeout
    while True:
        path = desk.shot(name)
        if ready(path) or time.time() > end:
            return path
        time.sleep(0.3)


def settle():
    """The viewer's first frames are slow (shaders, sanitizers, a small machine); the pointer is
    moved by relative motion, which needs a viewer that answers between moves."""
    time.sleep(1.0)


def expect(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        raise Failure(what)


def session(args, env, desk):
    """Start, Continue, the cube, ESC, the slider, ESC twice, the slider, W, close the window."""
    desk.xdo("mousemove", *CENTRE)
    viewer = Viewer(args.viewer, args.run_dir, env)
    try:
        window = wait_for_window(desk, viewer)
        menu_shown = lambda path: desk.mean(path, TITLE_BOX) > 0.15
        menu_gone = lambda path: desk.mean(path, TITLE_BOX) < 0.1
        menu = shot_when(desk, "menu", menu_shown)
        expect(menu_shown(menu), "the menu shows at start")
        settle()  # also the cube movie's first frames
        menu = desk.shot("menu")
        if args.render_tool:
            # The window shows the menu movie's own picture, pixel for pixel over all of it (the
            # scene behind is dark at start: the light is still high above it).
            reference = os.path.join(desk.shots, "menu-reference")
            os.makedirs(reference, exist_ok=True)
            subprocess.run([args.render_tool, os.path.join(args.run_dir, MENU_MOVIE), "--frames", "1",
                            "--out", reference], check=True, capture_output=True)
            off = desk.changed(menu, os.path.join(reference, "frame-0001.png"), BELOW_STATS_BOX, "12%")
            expect(off < 0.03, "the menu covers the window as the movie draws it (%.1f%% pixels off)" % (off * 100))
        pointer = Pointer(desk)

        # A person aims with what the menu draws: the movie's pointer, wherever the movie's mouse is
        # once the mouse has moved a little.
        pointer.move_to((CENTRE[0] + 3, CENTRE[1] + 3))
        seen = desk.menu_pointer(desk.shot("menu-pointer"))
        expect(seen is not None, "the menu draws its own pointer")
        pointer.pos = (seen[0] - POINTER_FILL_OFFSET[0], seen[1] - POINTER_FILL_OFFSET[1])
        pointer.click(CONTINUE)
        line = viewer.wait_line("command: menu")
        expect(line.startswith("command: menu args: continue userdata:"), "Continue prints " + line)
        scene = shot_when(desk, "scene", menu_gone, 5)
        expect(menu_gone(scene), "the menu is gone after Continue")
        # The movie plays at its own rate; a slow machine draws few viewer frames meanwhile.
        movie_moved = lambda path: desk.changed(scene, path, MOVIE_BOX) > 0.002
        later = shot_when(desk, "scene-later", movie_moved, 5)
        expect(movie_moved(later), "the movie on the cube moves")


        desk.xdo("key", "Escape")
        expect(menu_shown(shot_when(desk, "menu-again", menu_shown, 5)), "ESC opens the menu again")
        time.sleep(0.5)
        pointer.click((TRACK_LEFT + 20, TRACK_Y))
        line = viewer.wait_line("command: brightness")
        expect(line.startswith("command: brightness args: 20 userdata:"), "slider prints " + line)
        desk.xdo("key", "Escape")
        dark = shot_when(desk, "dark", menu_gone, 5)
        expect(menu_gone(dark), "ESC closes the menu")

        # Opened again, the menu starts from its beginning: the knob is back at 100.
        desk.xdo("key", "Escape")
        shot_when(desk, "menu-third", menu_shown, 5)
        time.sleep(0.5)
        again = desk.shot("menu-third")
        expect(desk.colour(again, *KNOB_AT_100) == desk.colour(menu, *KNOB_AT_100),
               "the menu starts from its beginning (knob at 100)")
        pointer.click((TRACK_LEFT + 200, TRACK_Y))
        line = viewer.wait_line("command: brightness")
        expect(line.startswith("command: brightness args: 200 userdata:"), "slider prints " + line)
        pointer.click(CONTINUE, button=3)  # every button is the movie's left button
        line = viewer.wait_line("command: menu")
        expect(line.startswith("command: menu args: continue userdata:"), "a right click on Continue prints " + line)
        bright = shot_when(desk, "bright", menu_gone, 5)
        expect(desk.mean(bright, CUBE_BOX) > desk.mean(dark, CUBE_BOX) + 0.05,
               "brightness 200 lights the cube more than 20 (%.3f against %.3f)"
               % (desk.mean(bright, CUBE_BOX), desk.mean(dark, CUBE_BOX)))
        # Last, since it changes the view the areas above are measured in.
        desk.xdo("keydown", "w")
        time.sleep(0.6)  # held over several frames even on a slow machine
        desk.xdo("keyup", "w")
        time.sleep(0.5)
        moved = desk.shot("after-w")
        expect(desk.changed(bright, moved, SCENE_BOX) > 0.05, "W moves the camera")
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
        shot_when(desk, "exit-menu", lambda path: desk.mean(path, TITLE_BOX) > 0.15)
        settle()
        Pointer(desk).click(EXIT)
        line = viewer.wait_line("command: menu")
        expect(line.startswith("command: menu args: exit userdata:"), "Exit prints " + line)
        status = viewer.wait_exit(5)
        expect(status == 0, "Exit ends the viewer at once with status 0 (got %d)" % status)
    finally:
        viewer.kill()


def find_windows(desk, name):
    p = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=desk.env,
                       capture_output=True, text=True)
    return p.stdout.split()


def full_screen_session(args, env, desk):
    """The menu closed, F1 to full screen (no title, the menu again), F1 back to the titled window
    with the menu open, closed again: the camera looks where it did. Close."""
    desk.xdo("mousemove", *CENTRE)
    viewer = Viewer(args.viewer, args.run_dir, env)
    menu_shown = lambda path: desk.mean(path, TITLE_BOX) > 0.15
    menu_gone = lambda path: desk.mean(path, TITLE_BOX) < 0.1
    try:
        first = wait_for_window(desk, viewer)
        shot_when(desk, "before-f1", menu_shown)
        settle()
        Pointer(desk).click(CONTINUE)
        viewer.wait_line("command: menu args: continue")
        shot_when(desk, "scene-before-f1", menu_gone, 5)
        time.sleep(0.3)  # the frame that removes the menu still has the light above the scene
        before = desk.shot("scene-before-f1")
        desk.xdo("key", "F1")
        end = time.time() + 10
        while time.time() < end and first in find_windows(desk, "."):
            time.sleep(0.2)
        expect(first not in find_windows(desk, "."), "F1 closes the window")
        time.sleep(2.0)
        expect(viewer.proc.poll() is None, "the viewer runs on in full screen")
        expect(not find_windows(desk, "^Horde3D Tessavane"), "the full-screen window has no title")
        desk.xdo("key", "F1")
        back = wait_for_window(desk, viewer)
        again = shot_when(desk, "after-f1", menu_shown, 10)
        expect(menu_shown(again), "F1 again: the titled window with the menu open")
        # Only the first start-up captures the cursor: this window's pointer is the X pointer.
        time.sleep(0.5)
        desk.xdo("mousemove", "--window", back, *CONTINUE)
        time.sleep(0.4)
        desk.xdo("click", 1)
        viewer.wait_line("command: menu args: continue")
        shot_when(desk, "scene-after-f1", menu_gone, 5)
        time.sleep(0.3)  # the frame that removes the menu still has the light above the scene
        after = desk.shot("scene-after-f1")
        off = desk.changed(before, after, BESIDE_MOVIE_BOX)
        expect(off < 0.01, "after F1 and back the camera looks where it did (%.1f%% pixels off)" % (off * 100))
        subprocess.run([args.close_tool, back], env=env, check=True)
        status = viewer.wait_exit()
        expect(status == 0, "closing it ends the viewer with status 0 (got %d)" % status)
    finally:
        viewer.kill()


def engine_failure_session(args, env, desk):
    """An OpenGL too old for the engine: the notice window, the two lines, status -1."""
    old_gl = dict(env, MESA_GL_VERSION_OVERRIDE="2.1")
    viewer = Viewer(args.viewer, args.run_dir, old_gl)
    try:
        notice = "Unable to initalize engine - Make sure you have an OpenGL 2.0 compatible graphics card"
        end = time.time() + 10
        while time.time() < end and not find_windows(desk, "^" + notice + "$"):
            time.sleep(0.2)
        windows = find_windows(desk, "^" + notice + "$")
        expect(len(windows) == 1, "the failure notice window shows its title")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", windows[0]], env=env,
                                  capture_output=True, text=True).stdout
        expect("800x16" in geometry, "the notice window is 800 x 16")
        status = viewer.wait_exit(15)
        expect(status == 255, "the viewer ends with status -1 (got %d)" % status)
        lines = []
        while not viewer.lines.empty():
            lines.append(viewer.lines.get())
        expect(lines[-2:] == ["Unable to initalize engine",
                              "Make sure you have an OpenGL 2.0 compatible graphics card"],
               "the notice is printed after the engine's messages: %r" % lines)
        expect(any(l.startswith("ERROR: ") for l in lines[:-2]), "the engine's messages are printed first")
    finally:
        viewer.kill()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--viewer", required=True)
    ap.add_argument("--run-dir", required=True)
    ap.add_argument("--close-tool", required=True)
    ap.add_argument("--shots", help="keep the screenshots here")
    ap.add_argument("--render-tool", help="swfrender, to compare the menu with the movie's own picture")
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
        full_screen_session(args, env, desk)
        engine_failure_session(args, env, desk)
        print("all checks passed")
        if not args.shots:
            shutil.rmtree(shots, ignore_errors=True)
        return 0
    except Failure as f:
        print("FAIL " + str(f) + " (screenshots in " + shots + ")")
        return 1
    finally:
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
