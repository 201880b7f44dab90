"""KDE's own compositor for a test: KWin 5.27's virtual backend (no screen, no input devices), on a
D-Bus of its own and in a runtime folder of its own, stopped with the test.

Its window manager is reached through its scripting over D-Bus: a script minimizes a window as the
desktop does (its title bar's button, a shortcut), and reports the windows' states in KWin's log.

With several outputs (monitors), each has a scale of its own: KWin takes the outputs' layout from
the file the desktop's display settings leave it (kscreen's, found by the outputs' names, which is
how it tells virtual outputs apart), and the output the user works on is the one holding the
window with the keyboard, as there is no pointer.

kwin_wayland carries a file capability, which a container may refuse to execute: the test runs a
copy of the binary, which has none and needs none.
"""
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import time

SOCKET = "wayland-kavrel"
WIDTH, HEIGHT = 1366, 768
BINARY = "/usr/bin/kwin_wayland"
# As long as a busy machine may keep KWin from running a script of the test.
SCRIPT_WAIT_SECONDS = 60


class KWinFailure(Exception):
    pass


class KWin:
    def __init__(self, work, scales=(1,)):
        """`scales`: one output of WIDTH × HEIGHT device pixels for each, left to right."""
        self.scales = tuple(scales)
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
                   XDG_CONFIG_HOME=os.path.join(self.runtime, "config"), XDG_DATA_HOME=os.path.join(self.runtime, "data"),
                   KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        self.write_output_layout()
        for variable in ("WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(variable, None)
        deadline = time.time() + 30
        while not os.path.exists(bus_socket) and time.time() < deadline:
            time.sleep(0.05)
        with open(self.log, "w") as log:
            self.process = start_process(
                [binary, "--virtual", "--socket", SOCKET, "--width", str(WIDTH), "--height", str(HEIGHT),
                 "--output-count", str(len(self.scales)), "--no-lockscreen", "--no-global-shortcuts",
                 "--no-kactivities"],
                env=env, stdout=log, stderr=subprocess.STDOUT)
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise KWinFailure("KWin ended with %d: %s" % (self.process.returncode, self.log_tail()))
            if os.path.exists(self.socket) and self.windows() is not None:
                return
            time.sleep(0.2)
        raise KWinFailure("KWin did not come up: %s" % self.log_tail())

    def write_output_layout(self):
        """Lays the outputs out left to right, each at its scale, as the display settings save it;
        new windows open on the output of the window with the keyboard."""
        if len(self.scales) < 2:
            return
        names = ["Virtual-%d" % index for index in range(len(self.scales))]
        layout, x = [], 0
        for index, (name, scale) in enumerate(zip(names, self.scales)):
            # rotation 1 is none; KWin reads no rotation as a turn.
            layout.append({"id": name, "enabled": True, "priority": index + 1, "pos": {"x": x, "y": 0},
                           "scale": scale, "rotation": 1})
            x += round(WIDTH / scale)
        folder = os.path.join(self.runtime, "data", "kscreen")
        os.makedirs(folder)
        with open(os.path.join(folder, hashlib.md5("".join(sorted(names)).encode()).hexdigest()), "w") as file:
            json.dump(layout, file)
        os.makedirs(os.path.join(self.runtime, "config"), exist_ok=True)
        with open(os.path.join(self.runtime, "config", "kwinrc"), "w") as file:
            file.write("[Windows]\nActiveMouseScreen=false\n")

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
        # Every script reports "end" or "done" last: until then its report is not whole, however
        # long a busy machine keeps KWin from running it.
        deadline = time.time() + SCRIPT_WAIT_SECONDS
        while time.time() < deadline:
            lines = [line.split(marker, 1)[1] for line in self.log_text().splitlines() if marker in line]
            if lines and lines[-1] in ("end", "done"):
                return lines
            time.sleep(0.05)
        raise KWinFailure("KWin's script %s did not report within %d s: %s" % (name, SCRIPT_WAIT_SECONDS, self.log_tail()))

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

    def work_areas(self):
        """Each output's work area (what windows may cover), in KWin's logical pixels, left to right:
        [{"x", "y", "width", "height"}]."""
        lines = self.run_script("""
for (var screen = 0; screen < workspace.numScreens; ++screen) {
    var area = workspace.clientArea(KWin.MaximizeArea, screen, workspace.currentDesktop);
    report(JSON.stringify({x: area.x, y: area.y, width: area.width, height: area.height}));
}
report("end");""")
        return [json.loads(line) for line in lines or [] if line != "end"]

    def geometries(self):
        """The windows' frames, by title: {"x", "y", "width", "height", "screen", "minimum": [w, h]},
        in KWin's logical pixels."""
        lines = self.run_script("""
workspace.clientList().forEach(function (client) {
    var frame = client.frameGeometry;
    report(JSON.stringify({caption: client.caption, x: frame.x, y: frame.y, width: frame.width,
                           height: frame.height, screen: client.screen,
                           minimum: [client.minSize.width, client.minSize.height]}));
});
report("end");""")
        return {window.pop("caption"): window for window in (json.loads(line) for line in lines or [] if line != "end")}

    def send_to_output(self, caption, screen):
        """Sends the window titled `caption` to output `screen` (0 is the left one), as the
        desktop's "Move to Screen" does."""
        self.on_window(caption, "workspace.sendClientToScreen(client, %d)" % screen)

    def ask_frame(self, caption, x, y, width, height):
        """Asks the window titled `caption` for that frame, as the user's drag of its edges does."""
        self.on_window(caption, "client.frameGeometry = {x: %d, y: %d, width: %d, height: %d}" % (x, y, width, height))

    def close(self, caption):
        """Closes the window titled `caption` as its title bar's close button does."""
        self.on_window(caption, "client.closeWindow()")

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
