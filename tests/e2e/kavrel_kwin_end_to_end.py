#!/usr/bin/python3
"""The real kavrel as a native Wayland client of KDE's own compositor (kwin_session.py), with no
tray. KAVREL_E2E_KWIN_PART names the part, each tried three times:

- "expand", "second-start": the desktop's minimize, which the compositor never tells its client
  about, and the ways back: while listening, minimized by the desktop, the main window gives way to
  the mini window, and comes back in front with the keyboard by the mini window's "Развернуть
  КАВРЕЛ" or by a second start of the program, and then when the meeting is stopped from the mini
  window; every turn is kept.
- "cover": another application's window (OtherApplicationWindow.cpp) comes over the listening
  program: no window of the program takes the keyboard from it, and Escape, Space and Return typed
  into it reach it and change nothing of the program.
- "workspace": minimized while listening, the user goes to another virtual desktop for a while and
  comes back: a window of the program is on the desktop.
- "token": a second start given an activation token by the covering application, as a launcher
  gives one, brings the covered main window forward with the keyboard.

On two outputs side by side, the left one at scale 1 (1366 × 768) and the right one at scale 2 (the
same pixels, 683 × 384 of the program's), each window wholly within its output's work area:
- "output-move": the main window sent from the left output onto the smaller right one fits it.
- "output-scales": the main window on the right output (holding the keyboard) closed while
  listening: the mini window opens there, and its "Развернуть КАВРЕЛ" brings the main window back
  there; sent back to the left output and resized by the user, it takes each size asked, as far as
  its least size and the output allow.
- "output-history": History's detail of the meeting opens on the right output, within it.

Runs like kavrel_wayland_end_to_end.py (whose helpers it uses) inside scripts/with-test-services,
driven through the accessibility bus; KWin's scripting minimizes, activates and switches desktops as
the desktop's own controls do.
"""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kavrel_end_to_end as e2e  # noqa: E402  (skips by itself without pyatspi)
import kavrel_quit_end_to_end as quit_e2e  # noqa: E402
import kavrel_wayland_end_to_end as wayland_e2e  # noqa: E402
import kwin_session  # noqa: E402

Failure = e2e.Failure
MAIN = e2e.APP_NAME
MINI = "Слушает"
OTHER = "Чужое окно"
ROUNDS = 3
PARTS = ("expand", "second-start", "cover", "workspace", "token", "output-move", "output-scales", "output-history")
# The outputs of the "output-" parts, left to right.
OUTPUT_SCALES = (1, 2)
LEFT, RIGHT = 0, 1
HISTORY = "История"
# Sizes the user asks for the main window back on the left output, in KWin's logical pixels.
ASKED_SIZES = ((1246, 500), (1100, 450), (900, 400))
# evdev key codes, as the keyboard sends them.
KEYS = ((1, "Escape"), (57, "Space"), (28, "Return"))


class OtherWindow:
    """Another application's window on the desktop (OtherApplicationWindow.cpp): it hears keys,
    types them as the user does and asks KWin for activation tokens."""

    def __init__(self, run):
        binary = os.path.join(os.path.dirname(os.path.abspath(run.args.backend)), "kavrel_test_other_window")
        env = dict(os.environ)
        env.update(run.kwin.client_environment())
        self.lines = []
        self.seen = 0
        self.changed = threading.Condition()
        self.process = run.start([binary], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.strip())
                self.changed.notify_all()

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def next_line(self, prefix, what, timeout=15.0):
        """The next line it says from now on that starts with `prefix`."""
        deadline = time.time() + timeout
        with self.changed:
            while True:
                for index in range(self.seen, len(self.lines)):
                    if self.lines[index].startswith(prefix):
                        self.seen = index + 1
                        return self.lines[index]
                self.seen = len(self.lines)
                if not self.changed.wait(max(0.0, deadline - time.time())) and time.time() >= deadline:
                    raise Failure("the other window never said %s; it said %s" % (what, self.lines[-10:]))


class KWinRun(wayland_e2e.WaylandRun):
    screenshot_prefix = "kwin-"

    def __init__(self, args):
        quit_e2e.QuitRun.__init__(self, args)
        self.part = os.environ.get("KAVREL_E2E_KWIN_PART", "expand")
        self.launch_token = None
        if self.part not in PARTS:
            raise Failure("unknown KAVREL_E2E_KWIN_PART %r" % self.part)
        self.screenshot_prefix = "kwin-%s-" % self.part
        self.kwin = kwin_session.KWin(self.work, OUTPUT_SCALES if self.part.startswith("output-") else (1,))

    def platform_environment(self):
        env = self.kwin.client_environment()
        if self.launch_token:
            env["XDG_ACTIVATION_TOKEN"] = self.launch_token
        return env

    def capture_screen(self, path):
        """The virtual backend gives no pictures to a test; the steps are in the output."""

    def main_window(self):
        return self.kwin.windows().get(MAIN)

    def wait_for_windows(self, what, check, timeout=20.0):
        """Waits until KWin's windows, by title, pass `check`."""
        deadline = time.time() + timeout
        windows = None
        while time.time() < deadline:
            windows = self.kwin.windows()
            if check(windows):
                return windows
            time.sleep(0.2)
        raise Failure("KWin's windows never %s: %s" % (what, windows))

    def switch_to_the_other_window(self, how):
        """The user switches to the other application's window, which lies over the program's."""
        self.kwin.activate(OTHER)
        self.wait_for_windows("gave the other window the keyboard " + how,
                              lambda windows: windows.get(OTHER, {}).get("active"))

    def program_has_the_keyboard(self, windows):
        return any(window["active"] for caption, window in windows.items() if caption != OTHER)

    def keyboard_stays_with_the_other_window(self, how, seconds=2.0):
        """For a while of the program's decisions (four a second), no window of the program takes
        the keyboard from the other window, and no mini window comes."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            windows = self.kwin.windows()
            if self.program_has_the_keyboard(windows) or not windows.get(OTHER, {}).get("active"):
                raise Failure("the program took the keyboard from the other window %s: %s" % (how, windows))
            if MINI in windows:
                raise Failure("a mini window came %s: %s" % (how, windows))
            time.sleep(0.2)

    def wait_for_main_window(self, what, check, timeout=20.0):
        deadline = time.time() + timeout
        window = None
        while time.time() < deadline:
            window = self.main_window()
            if window is not None and check(window):
                return
            time.sleep(0.2)
        raise Failure("the main window never %s; KWin has it as %s" % (what, window))

    def minimize(self, before):
        self.kwin.minimize(MAIN)
        self.wait_for_main_window("was minimized before " + before, lambda window: window["minimized"])
        mini = self.wait_for_top_level(MINI, timeout=15)
        print("  minimized by the desktop: the mini window stands in", flush=True)
        return mini

    def second_start(self):
        first = self.kavrel
        self.start_kavrel()
        code = self.kavrel.wait(timeout=30)
        self.kavrel = first
        if code != 0:
            raise Failure("the second start ended with %d" % code)

    def back_with_the_keyboard(self, how):
        self.wait_for_main_window("came back in front with the keyboard after " + how,
                                  lambda window: not window["minimized"] and window["active"])
        print("  back with the keyboard after %s" % how, flush=True)

    def run_cover(self):
        """Another application's window comes over the listening program, three times; the keys
        typed into it reach it, and the program stays as it was."""
        other = OtherWindow(self)
        for attempt in range(ROUNDS):
            how = "(%d of %d)" % (attempt + 1, ROUNDS)
            self.switch_to_the_other_window(how)
            self.keyboard_stays_with_the_other_window("as it came over the main window " + how)
            for code, name in KEYS:
                other.send("key %d" % code)
                other.next_line("key " + name, "it heard %s %s" % (name, how))
            self.keyboard_stays_with_the_other_window("after Escape, Space and Return " + how, seconds=1.0)
            self.still_listening("after the keys typed into the other window " + how)
            main = self.main_window()
            if main is None or main["minimized"]:
                raise Failure("the main window changed under the other window %s: %s" % (how, main))
            print("  covered while listening %s: the keyboard stayed with the other window" % how, flush=True)
            # The user comes back to the program by clicking it.
            self.kwin.activate(MAIN)
            self.back_with_the_keyboard("a click on it " + how)

    def run_workspace(self):
        """Minimized while listening, the user looks at another desktop and comes back, three
        times: a window of the program is there."""
        for attempt in range(ROUNDS):
            how = "(%d of %d)" % (attempt + 1, ROUNDS)
            mini = self.minimize("a desktop switch")
            self.kwin.go_to_desktop(2)
            self.wait_for_windows("showed the second desktop " + how,
                                  lambda windows: not any(window["shown"] for window in windows.values()))
            # As long as a user reads something else there: the compositor draws none of the
            # program's windows meanwhile.
            time.sleep(3)
            self.kwin.go_to_desktop(1)
            self.wait_for_windows("showed a window of the program on the first desktop again " + how,
                                  lambda windows: any(windows.get(title, {}).get("shown") for title in (MAIN, MINI)))
            print("  back from the other desktop %s: a window of the program is there" % how, flush=True)
            self.still_listening("after the desktop switch " + how)
            self.press(self.find_in(mini, "push button", "Развернуть КАВРЕЛ"))
            self.back_with_the_keyboard("Развернуть КАВРЕЛ " + how)

    def run_token(self):
        """A second start with the token the covering application asked for brings the covered
        main window forward with the keyboard, three times."""
        other = OtherWindow(self)
        for attempt in range(ROUNDS):
            how = "(%d of %d)" % (attempt + 1, ROUNDS)
            self.switch_to_the_other_window(how)
            other.send("token")
            self.launch_token = other.next_line("token ", "an activation token " + how).split(" ", 1)[1]
            try:
                self.second_start()
            finally:
                self.launch_token = None
            self.back_with_the_keyboard("a second start with an activation token " + how)
            self.still_listening("after a second start with an activation token " + how)

    # ---- two outputs ----
    def program_size(self, caption):
        """The size the program gives its window titled `caption`, as its accessibility tree tells
        it (under Wayland a window knows its size, not its place); None while it has none."""
        app = self.application()
        try:
            for index in range(app.childCount if app else 0):
                window = app.getChildAtIndex(index)
                if window is not None and window.name == caption and self.showing(window):
                    return tuple(window.queryComponent().getSize())
        except Exception:
            pass
        return None

    def wait_within_output(self, caption, screen, what, check=lambda window: True):
        """Waits until KWin has the window titled `caption` on output `screen`, drawn at the size
        the program gives it (KWin takes a new size once the program has drawn it), no smaller
        than its least size, wholly within the output's work area and passing `check`; returns its
        frame."""
        area = self.kwin.work_areas()[screen]
        deadline = time.time() + 20
        window = size = None
        while time.time() < deadline:
            window = self.kwin.geometries().get(caption)
            size = self.program_size(caption)
            if window is not None and window["screen"] == screen and within(window, area) \
                    and size == (window["width"], window["height"]) \
                    and window["width"] >= window["minimum"][0] and window["height"] >= window["minimum"][1] \
                    and check(window):
                print("  %s: %s at %d,%d %dx%d (least %dx%d) within output %d's %dx%d at %d,%d" % (
                    what, caption, window["x"], window["y"], window["width"], window["height"], window["minimum"][0],
                    window["minimum"][1], screen, area["width"], area["height"], area["x"], area["y"]), flush=True)
                return window
            time.sleep(0.2)
        raise Failure("%s: %s never lay wholly within output %d's work area %s at the size the program gives it (%s); "
                      "KWin has it as %s" % (what, caption, screen, area, size, window))

    def main_window_onto(self, screen, what):
        """Sends the main window onto output `screen` and gives it the keyboard there."""
        self.kwin.send_to_output(MAIN, screen)
        self.kwin.activate(MAIN)
        return self.wait_within_output(MAIN, screen, what, lambda window: (self.main_window() or {}).get("active"))

    def check_outputs(self):
        areas = self.kwin.work_areas()
        scaled = [{"x": sum(kwin_session.WIDTH // scale for scale in OUTPUT_SCALES[:index]), "y": 0,
                   "width": kwin_session.WIDTH // scale, "height": kwin_session.HEIGHT // scale}
                  for index, scale in enumerate(OUTPUT_SCALES)]
        if areas != scaled:
            raise Failure("KWin's outputs are %s, not %s" % (areas, scaled))
        print("  outputs: %s" % ", ".join("%dx%d at %d,%d (scale %g)" % (area["width"], area["height"], area["x"],
                                                                          area["y"], scale)
                                          for area, scale in zip(areas, OUTPUT_SCALES)), flush=True)

    def run_output_move(self):
        """The main window, as large as the left output allows, sent onto the smaller right one
        and back, three times."""
        self.wait_within_output(MAIN, LEFT, "as first shown")
        for attempt in range(ROUNDS):
            how = "(%d of %d)" % (attempt + 1, ROUNDS)
            self.main_window_onto(RIGHT, "sent onto the smaller output " + how)
            self.find(role="push button", contains="Остановить", what="the stop button on the smaller output " + how)
            self.main_window_onto(LEFT, "sent back " + how)

    def run_output_scales(self):
        """Closed on the right output, at scale 2, while listening: the mini window stands in
        there, and brings the main window back there; then back on the left output, at scale 1,
        the main window takes each size the user asks, within its least size and the output."""
        self.main_window_onto(RIGHT, "sent onto the output at scale 2")
        self.kwin.close(MAIN)
        self.wait_for_windows("closed the main window and showed the mini window",
                              lambda windows: MAIN not in windows and MINI in windows)
        self.wait_within_output(MINI, RIGHT, "the mini window, the main window closed on the output at scale 2")
        mini = self.wait_for_top_level(MINI, timeout=15)
        self.still_listening("with the mini window on the output at scale 2")
        self.press(self.find_in(mini, "push button", "Развернуть КАВРЕЛ"))
        self.back_with_the_keyboard("Развернуть КАВРЕЛ on the output at scale 2")
        self.wait_within_output(MAIN, RIGHT, "expanded on the output at scale 2")
        window = self.main_window_onto(LEFT, "sent back to the output at scale 1")
        area = self.kwin.work_areas()[LEFT]
        for width, height in ASKED_SIZES:
            least_width, least_height = window["minimum"]
            expected = (min(max(width, least_width), area["width"]), min(max(height, least_height), area["height"]))
            self.kwin.ask_frame(MAIN, area["x"] + 40, area["y"] + 30, width, height)
            window = self.wait_within_output(
                MAIN, LEFT, "asked %dx%d, expected %dx%d" % (width, height, expected[0], expected[1]),
                lambda window: (window["width"], window["height"]) == expected)
        self.still_listening("after the resizes on the output at scale 1")

    def run_output_history(self):
        """History's detail of the stopped meeting opens within the right output, at scale 2."""
        self.main_window_onto(RIGHT, "sent onto the output at scale 2")
        self.press(self.find(role="push button", contains="История", what="history section"))
        self.wait_for_history_list()
        self.find(role="list item", contains=quit_e2e.TURNS[0][:20], timeout=20, what="the meeting in History")
        self.press(self.find(role="push button", name="Открыть", timeout=20, what="the card's Открыть"))
        self.wait_within_output(HISTORY, RIGHT, "the meeting's detail opened on the output at scale 2")
        self.find(contains=quit_e2e.TURNS[-1][:20], timeout=30, what="the saved meeting's transcript in the detail")

    def run(self):
        if not kwin_session.KWin.available():
            raise Failure("kwin_wayland is missing (scripts/install-deps installs kwin-wayland)")
        self.forget_saved_sign_in()
        self.start_backend()
        try:
            self.kwin.start(self.start)
        except kwin_session.KWinFailure as failure:
            raise Failure(str(failure))
        print("  KWin on %s; the program a native Wayland client" % self.kwin.socket, flush=True)
        if self.part.startswith("output-"):
            self.check_outputs()
        self.start_kavrel()
        self.sign_in()
        self.listen_until_every_turn("listening")
        self.back_with_the_keyboard("the sign-in")
        if self.part in ("cover", "workspace", "token", "output-move", "output-scales"):
            {"cover": self.run_cover, "workspace": self.run_workspace, "token": self.run_token,
             "output-move": self.run_output_move, "output-scales": self.run_output_scales}[self.part]()
        elif self.part == "expand":
            for attempt in range(ROUNDS):
                mini = self.minimize("Развернуть КАВРЕЛ")
                self.press(self.find_in(mini, "push button", "Развернуть КАВРЕЛ"))
                self.back_with_the_keyboard("Развернуть КАВРЕЛ (%d of %d)" % (attempt + 1, ROUNDS))
                self.still_listening("after Развернуть КАВРЕЛ")
        elif self.part == "second-start":
            for attempt in range(ROUNDS):
                self.minimize("a second start")
                self.second_start()
                self.back_with_the_keyboard("a second start (%d of %d)" % (attempt + 1, ROUNDS))
                self.still_listening("after a second start")
        if self.part.startswith("output-"):
            self.press(self.find(role="push button", contains="Остановить", what="stop button"))
            how = "stopped from the main window"
        else:
            mini = self.minimize("the stop")
            self.press(self.find_in(mini, "push button", "Остановить прослушивание"))
            self.back_with_the_keyboard("the stop from the mini window")
            how = "minimized by the desktop and back while listening, stopped from the mini window"
        self.find(role="push button", contains="Начать", timeout=20, what="start button after the stop")
        if self.part == "output-history":
            self.run_output_history()
        self.kavrel.terminate()
        code = self.kavrel.wait(timeout=30)
        if code != 0:
            raise Failure("kavrel ended with %d after SIGTERM" % code)
        self.check_saved(set(), 1, how)
        warnings = self.qt_warnings()
        if warnings:
            raise Failure("Qt warned: %s" % warnings[:5])


def within(window, area):
    return (area["x"] <= window["x"] and area["y"] <= window["y"]
            and window["x"] + window["width"] <= area["x"] + area["width"]
            and window["y"] + window["height"] <= area["y"] + area["height"])


if __name__ == "__main__":
    sys.exit(e2e.main(KWinRun))
