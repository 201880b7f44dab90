"""KDE's own compositor for a test: KWin 5.27's virtual backend (no screen, no input devices), on a
D-Bus of its own and in a runtime folder of its own, stopped with the test.

Its window manager is reached through its scripting over D-Bus: a script minimizes a window as the
desktop does (its title bar's button, a shortcut), and reports the windows' states in KWin's log.

kwin_wayland carries a file capability, which a container may refuse to execute: the test runs a
copy of the binary, which has none and needs none.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

SOCKET = "wayland-kavrel"
WIDTH, HEIGHT = 1366, 768
BINARY = "/usr/bin/kwin_wayland"


class KWinFailure(Exception):
    pass


class KWin:
    def __init__(self, work):
        self.runtime = tempfile.mkdtemp(prefix="kwin.", dir=work)
        os.chmod(self.runtime, 0o700)
        self.log = os.path.join(self.runtime, "kwin.log")
        self.socket = os.path.join(self.runtime, SOCKET)
        self.bus = "unix:path=" + os.path.join(self.runtime, "bus")
        self.process = None
        self.scripts = 0

    @staticmethod
    def available():
        return os.path.exists(BINARY)

    def start(self, start_process):
        """Starts KWin and its bus through `start_process` (which stops them with the test's other
        processes) and waits until it serves Wayland clients and takes scripts."""
        bus_socket = self.bus[len("unix:path="):]
        start_process(["dbus-daemon", "--session", "--nofork", "--address=" + self.bus],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        binary = os.path.join(self.runtime, "kwin_wayland")
        shutil.copy(BINARY, binary)
        # The tests' other window types keys through KWin's fake input, which KWin offers only to
        # the clients its desktop files name unless told to offer it to every client.
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=self.bus,
                   XDG_CONFIG_HOME=os.path.join(self.runtime, "config"), KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        for variable in ("WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(variable, None)
        deadline = time.time() + 30
        while not os.path.exists(bus_socket) and time.time() < deadline:
            time.sleep(0.05)
        with open(self.log, "w") as log:
            self.process = start_process(
                [binary, "--virtual", "--socket", SOCKET, "--width", str(WIDTH), "--height", str(HEIGHT),
                 "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"],
                env=env, stdout=log, stderr=subprocess.STDOUT)
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise KWinFailure("KWin ended with %d: %s" % (self.process.returncode, self.log_tail()))
            if os.path.exists(self.socket) and self.windows() is not None:
                return
            time.sleep(0.2)
        raise KWinFailure("KWin did not come up: %s" % self.log_tail())

    def log_text(self):
        try:
            with open(self.log, errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def log_tail(self):
        return self.log_text()[-3000:]

    def client_environment(self):
        """What a native Wayland client started on this desktop is given: no X display at all."""
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.socket, "DISPLAY": "",
                "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE"}

    def dbus(self, *arguments):
        return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin"] + list(arguments),
                              env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus), capture_output=True,
                              text=True, timeout=20)

    def run_script(self, source):
        """Runs a script in KWin; returns what it print()ed, or None when KWin took no script."""
        self.scripts += 1
        name = "kavrel-test-%d" % self.scripts
        marker = "@@%s@@" % name
        path = os.path.join(self.runtime, name + ".js")
        with open(path, "w", encoding="utf-8") as script:
            script.write("function report(text) { print(%s + text); }\n%s\n" % (json.dumps(marker), source))
        loaded = self.dbus("/Scripting", "org.kde.kwin.Scripting.loadScript", "string:" + path, "string:" + name)
        words = loaded.stdout.split()
        if loaded.returncode != 0 or "int32" not in words:
            return None
        number = words[words.index("int32") + 1]
        self.dbus("/" + number, "org.kde.kwin.Script.run")
        self.dbus("/Scripting", "org.kde.kwin.Scripting.unloadScript", "string:" + name)
        deadline = time.time() + 10
        while time.time() < deadline:
            lines = [line.split(marker, 1)[1] for line in self.log_text().splitlines() if marker in line]
            if lines:
                return lines
            time.sleep(0.05)
        return []

    def windows(self):
        """The windows KWin manages, by title: {"minimized": bool, "active": bool, "shown": bool}
        ("shown": on the desktop the user looks at, not minimized); None when KWin took no script
        (it is not up yet)."""
        lines = self.run_script("""
workspace.clientList().forEach(function (client) {
    report(JSON.stringify({caption: client.caption, minimized: client.minimized,
                           active: workspace.activeClient === client,
                           shown: !client.minimized && (client.onAllDesktops || client.desktop === workspace.currentDesktop)}));
});
report("end");""")
        if lines is None:
            return None
        return {window["caption"]: window for window in (json.loads(line) for line in lines if line != "end")}

    def on_window(self, caption, statement):
        """Runs the script `statement` on each window titled `caption` (named `client` there)."""
        self.run_script("""
workspace.clientList().forEach(function (client) {
    if (client.caption === %s)
        %s;
});
report("done");""" % (json.dumps(caption), statement))

    def minimize(self, caption):
        """Minimizes the window titled `caption` as the desktop's own minimize does."""
        self.on_window(caption, "client.minimized = true")

    def activate(self, caption):
        """Gives the window titled `caption` the keyboard, as a click on it or Alt+Tab does."""
        self.on_window(caption, "workspace.activeClient = client")

    def go_to_desktop(self, number):
        """Shows the user virtual desktop `number` (1 is the first), making desktops as needed."""
        self.run_script("""
if (workspace.desktops < %d)
    workspace.desktops = %d;
workspace.currentDesktop = %d;
report("done");""" % (number, number, number))
