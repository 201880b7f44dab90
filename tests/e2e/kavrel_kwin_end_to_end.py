#!/usr/bin/python3
"""The real kavrel as a native Wayland client of KDE's own compositor (kwin_session.py), with no
tray: the desktop's minimize, which the compositor never tells its client about, and the ways back.
KAVREL_E2E_KWIN_PART names the way tried three times: "expand" or "second-start".

Runs like kavrel_wayland_end_to_end.py (whose helpers it uses) inside scripts/with-test-services,
driven through the accessibility bus; KWin's scripting minimizes the main window as its title
bar's button does. While listening, minimized by the desktop, the main window gives way to the
mini window, and comes back in front with the keyboard by the mini window's "Развернуть КАВРЕЛ"
or by a second start of the program (three times), and then when the meeting is stopped from the
mini window; every turn is kept.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kavrel_end_to_end as e2e  # noqa: E402  (skips by itself without pyatspi)
import kavrel_quit_end_to_end as quit_e2e  # noqa: E402
import kavrel_wayland_end_to_end as wayland_e2e  # noqa: E402
import kwin_session  # noqa: E402

Failure = e2e.Failure
MAIN = e2e.APP_NAME
MINI = "Слушает"
ROUNDS = 3


class KWinRun(wayland_e2e.WaylandRun):
    screenshot_prefix = "kwin-"

    def __init__(self, args):
        quit_e2e.QuitRun.__init__(self, args)
        self.part = os.environ.get("KAVREL_E2E_KWIN_PART", "expand")
        if self.part not in ("expand", "second-start"):
            raise Failure("unknown KAVREL_E2E_KWIN_PART %r" % self.part)
        self.screenshot_prefix = "kwin-%s-" % self.part
        self.kwin = kwin_session.KWin(self.work)

    def platform_environment(self):
        return self.kwin.client_environment()

    def capture_screen(self, path):
        """The virtual backend gives no pictures to a test; the steps are in the output."""

    def main_window(self):
        return self.kwin.windows().get(MAIN)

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
        if self.part == "expand":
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
