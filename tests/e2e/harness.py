"""Runs the real launcher in a folder of its own, as a user's copy would run."""
import contextlib
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

BINARY = Path(os.environ.get("KASANEMI_BINARY", "build/kasanemi"))
FIXTURES = Path(os.environ.get("KASANEMI_FIXTURES", Path(__file__).resolve().parents[1] / "fixtures"))
PAGES = FIXTURES / "pages"
PAGE_NAME = "kasa_nemi_v22.html"
# The optional components a build carries as modules travel with the program.
MODULES = sorted(BINARY.parent.glob("kasanemi_*.so"))


def built_with(component):
    """Whether the build under test carries an optional component (CI also builds without):
    "FEEDBACK", "FAQ" or "OCR"."""
    cache = BINARY.parent / "CMakeCache.txt"
    return cache.exists() and f"KASANEMI_{component}:BOOL=ON" in cache.read_text(encoding="utf-8", errors="replace")


class Install:
    """A temporary folder holding a copy of the executable, its component modules, its page and
    its data folders."""

    def __init__(self, exe_name="kasanemi"):
        self.root = Path(tempfile.mkdtemp(prefix="kasanemi_e2e_"))
        self.folder = self.root / "app"
        self.folder.mkdir()
        self.exe = self.folder / exe_name
        shutil.copy2(BINARY, self.exe)
        for module in MODULES:
            shutil.copy2(module, self.folder / module.name)
        self.appdata = self.root / "appdata"
        self.appdata.mkdir()

    def place_page(self, fixture, name=PAGE_NAME):
        shutil.copy(PAGES / fixture, self.folder / name)

    def write_settings(self, text, encoding="utf-8"):
        (self.folder / (self.exe.stem + ".ini")).write_bytes(text.encode(encoding))

    def env(self, display=True):
        env = dict(os.environ)
        env["LOCALAPPDATA"] = str(self.appdata)
        env["GSETTINGS_BACKEND"] = "memory"
        if not display:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        return env

    def start(self, args=(), display=True):
        """Starts the launcher; its output goes to files so that no pipe can fill up."""
        with open(self.root / "stdout.txt", "wb") as out, open(self.root / "stderr.txt", "wb") as err:
            return subprocess.Popen([str(self.exe), *args], cwd=self.root, env=self.env(display),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err)

    @contextlib.contextmanager
    def running(self, args=(), display=True):
        """The started launcher; killed on the way out if a test left it running."""
        proc = self.start(args, display)
        try:
            yield proc
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def output(self):
        read = lambda name: (self.root / name).read_bytes().decode("utf-8", "replace")
        return read("stdout.txt"), read("stderr.txt")

    def run(self, args=(), display=True, timeout=60):
        proc = self.start(args, display)
        proc.wait(timeout=timeout)
        return (proc.returncode, *self.output())

    def logged_events(self, name):
        """Lines of the start-up log for events of that name, as a page reported them."""
        log = (self.folder / (self.exe.stem + ".log")).read_text(encoding="utf-8")
        return [line for line in log.splitlines() if f"  {name}  " in line]

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def window_titles():
    """Titles of the X11 windows on the display."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    titles = []
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("0x") and '"' in line:
            titles.append(line.split('"')[1])
    return titles


def wait_for_window(proc, title, timeout=30):
    """Waits until a window with exactly this title is shown; False if the process ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if title in window_titles():
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.1)
    return False


def window_ids(title):
    """Visible windows with exactly this title (GTK keeps hidden helper windows too)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                         capture_output=True, text=True).stdout
    return [w for w in out.split() if w]


def answer_dialog(proc, title, key, done=(), timeout=30):
    """Presses a key in the next dialog of that title that is not in `done` until it closes;
    a busy machine may show the dialog before it takes keys. Returns the dialog's id."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        fresh = [w for w in window_ids(title) if w not in done]
        if not fresh:
            time.sleep(0.1)
            continue
        wid = fresh[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True, timeout=5)
        subprocess.run(["xdotool", "key", key], capture_output=True, timeout=5)
        pressed = time.monotonic()
        while time.monotonic() - pressed < 3 and wid in window_ids(title):
            time.sleep(0.1)
        if wid not in window_ids(title):
            return wid
    raise AssertionError(f"no dialog {title!r} took {key}")

