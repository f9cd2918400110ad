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



def window_pixels(wid):
    """What the X window shows: (width, height, rows), each row a list of (r, g, b)."""
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11
    Gdk.init([])
    display = Gdk.Display.get_default()
    window = GdkX11.X11Window.foreign_new_for_display(display, int(wid, 0))
    width, height = window.get_width(), window.get_height()
    shot = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
    data, stride, step = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
    rows = [[tuple(data[y * stride + x * step:y * stride + x * step + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


def icon_position(shot, name, size=48):
    """Top-left corner of the theme's icon `name` in a window_pixels shot, or None. Only the
    icon's opaque pixels are compared: they show exactly, whatever lies beneath them."""
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
    Gtk.init_check([])
    icon = Gtk.IconTheme.get_default().load_icon(name, size, Gtk.IconLookupFlags.FORCE_SIZE)
    data, stride, step = icon.get_pixels(), icon.get_rowstride(), icon.get_n_channels()
    if step != 4:
        raise AssertionError(f"icon {name} has no alpha channel to tell its shape by")
    opaque = [(x, y, tuple(data[y * stride + x * 4:y * stride + x * 4 + 3]))
              for y in range(icon.get_height()) for x in range(icon.get_width())
              if data[y * stride + x * 4 + 3] == 255]
    if not opaque:
        raise AssertionError(f"icon {name} has no opaque pixel")
    width, height, rows = shot
    close = lambda a, b: all(abs(p - q) <= 6 for p, q in zip(a, b))
    x0, y0, first = opaque[0]
    for top in range(height - icon.get_height() + 1):
        for left in range(width - icon.get_width() + 1):
            if close(rows[top + y0][left + x0], first) and all(
                    close(rows[top + y][left + x], colour) for x, y, colour in opaque):
                return left, top
    return None
