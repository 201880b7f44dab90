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
PARTS = ("expand", "second-start", "cover", "workspace", "token")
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
        self.kwin = kwin_session.KWin(self.work)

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
        self.start_kavrel()
        self.sign_in()
        self.listen_until_every_turn("listening")
        self.back_with_the_keyboard("the sign-in")
        if self.part in ("cover", "workspace", "token"):
            {"cover": self.run_cover, "workspace": self.run_workspace, "token": self.run_token}[self.part]()
        elif self.part == "expand":
            for attempt in range(ROUNDS):
                mini = self.minimize("Развернуть КАВРЕЛ")
                self.press(self.find_in(mini, "push button", "Развернуть КАВРЕЛ"))
                self.back_with_the_keyboard("Развернуть КАВРЕЛ (%d of %d)" % (attempt + 1, ROUNDS))
                self.still_listening("after Развернуть КАВРЕЛ")
        else:
            for attempt in range(ROUNDS):
                self.minimize("a second start")
                self.second_start()
                self.back_with_the_keyboard("a second start (%d of %d)" % (attempt + 1, ROUNDS))
                self.still_listening("after a second start")
        mini = self.minimize("the stop")
        self.press(self.find_in(mini, "push button", "Остановить прослушивание"))
        self.back_with_the_keyboard("the stop from the mini window")
        self.find(role="push button", contains="Начать", timeout=20, what="start button after the stop")
        self.kavrel.terminate()
        code = self.kavrel.wait(timeout=30)
        if code != 0:
            raise Failure("kavrel ended with %d after SIGTERM" % code)
        self.check_saved(set(), 1, "minimized by the desktop and back while listening, stopped from the mini window")
        warnings = self.qt_warnings()
        if warnings:
            raise Failure("Qt warned: %s" % warnings[:5])


if __name__ == "__main__":
    sys.exit(e2e.main(KWinRun))
