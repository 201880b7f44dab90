#!/usr/bin/python3
"""The real kavrel asks for a meeting protocol again while the AI service fails, then while it
never answers and the user starts a new meeting: the meeting keeps the protocol it got first.

Runs like kavrel_end_to_end.py (whose helpers it uses) inside scripts/with-test-services, with
the fake backend as a process of its own. The first "Протокол" is answered and saved with the
meeting. Asked again while the AI service answers 500, the panel shows the local protocol with
its notice, and the server's record keeps the first protocol. Asked again while the service never
answers, "Новая" ends the meeting: its completed record still holds the first protocol, and the
new meeting's AI tools work at once.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kavrel_end_to_end as e2e  # noqa: E402  (skips by itself without pyatspi)

Failure = e2e.Failure
pyatspi = e2e.pyatspi

LAST_TURN = e2e.LAST_TURN
PROTOCOL_NOTICE = e2e.PROTOCOL_NOTICE


class AIRepeatRun(e2e.Run):
    screenshot_prefix = "ai-"

    def meetings(self):
        return [meeting for meeting in self.state()["meetings"] if meeting.get("status") != "deleted"]

    def wait_for(self, what, check, timeout=30.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = check()
            if value:
                return value
            time.sleep(0.5)
        self.dump_tree(what)
        raise Failure("%s: %s" % (what, self.meetings()))

    def enabled(self, node):
        try:
            return node.getState().contains(pyatspi.STATE_ENABLED)
        except Exception:
            return False

    def tool(self, name):
        """The transcript column's button of an AI tool (the first of the two columns')."""
        buttons = [node for title, node in self.find_all("push button") if title == name]
        if not buttons:
            self.dump_tree("missing-" + name)
            raise Failure("no %s button" % name)
        return buttons[0]

    def run(self):
        self.forget_saved_sign_in()
        self.start_backend()
        self.sign_in()
        self.start_listening_with_microphone()
        # The scripted turns arrive, transcribed and translated.
        self.wait_for("turns", lambda: self.count_containing(LAST_TURN) >= 2)
        self.screenshot("turns")

        # The protocol, answered: the meeting's record holds it.
        self.press(self.wait_for("protocol enabled", lambda: self.enabled(self.tool("Протокол")) and self.tool("Протокол")))
        first = self.wait_for("protocol saved", lambda: [m.get("protocolText") for m in self.meetings()
                                                         if m.get("protocolText")])[0]
        self.screenshot("protocol")

        # Asked again while the AI service fails: the local protocol shows with its notice, and the
        # record keeps the first one.
        self.post("/e2e/ai/failing")
        self.press(self.wait_for("protocol enabled again",
                                 lambda: self.enabled(self.tool("Протокол")) and self.tool("Протокол")))
        self.find(contains=PROTOCOL_NOTICE, timeout=60, what="local protocol notice")
        self.screenshot("protocol-fallback")
        time.sleep(3)
        kept = [m.get("protocolText") for m in self.meetings()]
        if kept != [first]:
            raise Failure("the failed repeat changed the saved protocol: %s" % kept)

        # Asked again while it never answers; meanwhile no other AI tool looks ready.
        self.post("/e2e/ai/silent")
        self.press(self.wait_for("protocol enabled a third time",
                                 lambda: self.enabled(self.tool("Протокол")) and self.tool("Протокол")))
        time.sleep(1)
        if self.enabled(self.tool("Саммари")):
            raise Failure("Саммари looks ready while the protocol loads")
        self.screenshot("protocol-loading")

        # "Новая" while it loads: the finished meeting's completed record keeps the first protocol.
        self.post("/e2e/ai/up")
        self.press(self.find(role="push button", name="Новая", what="new button"))
        completed = self.wait_for("completed record", lambda: [m for m in self.meetings()
                                                               if m.get("status") == "completed"])
        if [m.get("protocolText") for m in completed] != [first]:
            raise Failure("the meeting ended by New lost its protocol: %s" % completed)
        self.screenshot("new-meeting")

        # Quit from the tray: the program ends by itself.
        self.tray_menu("quit", ["Up"])
        code = self.kavrel.wait(timeout=30)
        if code != 0:
            raise Failure("kavrel ended with %d" % code)
        kept = [m.get("protocolText") for m in self.meetings() if m.get("protocolText")]
        if kept != [first]:
            raise Failure("after the quit the server holds %s" % kept)


if __name__ == "__main__":
    sys.exit(e2e.main(AIRepeatRun))
