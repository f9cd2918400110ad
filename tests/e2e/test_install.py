"""--install run for real without a display, so that its report is printed."""
import os
import shutil
import stat
import time
import unittest
from pathlib import Path

from harness import Install, answer_dialog, icon_position, wait_for_window, window_ids, window_pixels

TAIL = ["", "リンク先:", None, "", "※ ショートカットは今の場所を指しています。",
        "\u3000 このフォルダを移動したら、もう一度 --install してください。"]


def unescape_string(value):
    """A Desktop Entry string value read back."""
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            i += 1
            c = {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(value[i], value[i])
        out.append(c)
        i += 1
    return "".join(out)


def exec_argv(value):
    """Splits an unescaped Exec value into arguments as a desktop does."""
    args, cur, in_arg, quoted, i = [], [], False, False, 0
    while i < len(value):
        c = value[i]
        if c == "%":
            assert value[i + 1:i + 2] == "%", f"field code in {value!r}"
            cur.append("%")
            in_arg = True
            i += 1
        elif quoted:
            if c == '"':
                quoted = False
            elif c == "\\":
                assert value[i + 1:i + 2] in ('"', "`", "$", "\\"), f"stray backslash in {value!r}"
                cur.append(value[i + 1])
                i += 1
            else:
                assert c not in "`$", f"unescaped {c} in {value!r}"
                cur.append(c)
        elif c == " ":
            if in_arg:
                args.append("".join(cur))
            cur, in_arg = [], False
        elif c == '"':
            quoted = in_arg = True
        else:
            assert c not in "\t\n'\\><~|&;$*?#`()", f"reserved {c} outside quotes in {value!r}"
            cur.append(c)
            in_arg = True
        i += 1
    assert not quoted, f"unclosed quote in {value!r}"
    if in_arg:
        args.append("".join(cur))
    return args


def entry_keys(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    assert lines[0] == "[Desktop Entry]", lines[0]
    return dict(line.split("=", 1) for line in lines[1:])


class UserInstall(Install):
    """The executable in a folder whose path needs quoting, with its own home and XDG folders."""

    def __init__(self, packaged):
        super().__init__("カサネミ")
        folder = self.root / "Bob's apps 100%" / "カサネミ"
        folder.parent.mkdir()
        shutil.move(str(self.folder), str(folder))
        self.folder, self.exe = folder, folder / "カサネミ"
        if packaged:
            (folder / "_internal").mkdir()
        self.home = self.root / "home"
        self.home.mkdir()
        self.config = self.root / "config"
        self.data = self.root / "data"

    def env(self, display=True):
        env = super().env(display)
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.config), XDG_DATA_HOME=str(self.data))
        return env


class InstallTest(unittest.TestCase):
    def test_shortcuts_land_in_the_registered_folders(self):
        desk = "クラウド/デスクトップ"
        cases = [
            dict(what="redirected desktop and a menu folder holding an old shortcut",
                 dirs=f'XDG_DESKTOP_DIR="$HOME/{desk}"\n', folders=[desk, "Desktop"], menu=True,
                 status=0, made=[("デスクトップ", f"home/{desk}"), ("スタートメニュー", "data/applications")],
                 failures=[]),
            dict(what="new account without a menu folder, desktop redirected to a missing folder",
                 dirs=f'XDG_DESKTOP_DIR="$HOME/{desk}"\n', folders=["Desktop"], menu=False,
                 status=0, made=[("デスクトップ", "home/Desktop"), ("スタートメニュー", "data/applications")],
                 failures=[]),
            dict(what="nothing exists: the menu folder is made, the desktop is not", dirs=None, folders=[],
                 menu=False, status=0, made=[("スタートメニュー", "data/applications")],
                 failures=["デスクトップ：場所が見つかりませんでした"]),
            dict(what="the menu folder cannot be made", dirs=None, folders=[], menu=False, data_is_file=True,
                 status=1, made=[],
                 failures=["デスクトップ：場所が見つかりませんでした", "スタートメニュー：場所が見つかりませんでした"]),
        ]
        for case in cases:
            with self.subTest(case["what"]):
                app = UserInstall(packaged=True)
                try:
                    self.check_case(app, case)
                finally:
                    app.remove()

    def check_case(self, app, case):
        for f in case["folders"]:
            (app.home / f).mkdir(parents=True)
        if case["dirs"] is not None:
            app.config.mkdir()
            (app.config / "user-dirs.dirs").write_text(case["dirs"], encoding="utf-8")
        if case.get("data_is_file"):
            app.data.write_text("not a folder", encoding="utf-8")
        old = app.data / "applications" / "カサネミ.desktop"
        if case["menu"]:
            old.parent.mkdir(parents=True)
            old.write_text("[Desktop Entry]\nType=Application\nName=old\nExec=/old\n", encoding="utf-8")
        had_data = app.data.exists()

        code, out, err = app.run(["--install"], display=False)
        self.assertEqual(code, case["status"], out + err)

        exe = os.path.realpath(app.exe)
        made_lines = []
        for label, folder in case["made"]:
            link = app.root / folder / "カサネミ.desktop"
            made_lines += [f"{label}：", f"  {link}"]
            self.assertEqual(stat.S_IMODE(link.stat().st_mode), 0o755)
            keys = entry_keys(link)
            self.assertEqual(exec_argv(unescape_string(keys["Exec"])), [exe])
            self.assertEqual(unescape_string(keys["Path"]), os.path.dirname(exe))
            self.assertEqual((keys["Type"], keys["Name"], keys["Terminal"]), ("Application", "カサネミ", "false"))
        expected = ["カサネミ v1.21", ""]
        if made_lines:
            expected += ["ショートカットを作成しました。", ""] + made_lines
        else:
            expected += ["ショートカットを作成できませんでした。"]
        if case["failures"]:
            expected += [""] + case["failures"]
        expected += [line if line is not None else f"  {exe}" for line in TAIL]
        self.assertEqual(out.splitlines(), expected)

        if not had_data and ("スタートメニュー", "data/applications") in case["made"]:
            # Made as a program that needs a missing base folder makes it: private to the user.
            self.assertEqual(stat.S_IMODE(app.data.stat().st_mode), 0o700)
        for desktop in ("Desktop", "クラウド/デスクトップ"):
            if desktop not in case["folders"]:
                self.assertFalse((app.home / desktop).exists(), f"the missing desktop {desktop} was made")

        written = sorted(str(p.relative_to(app.root)) for p in app.root.rglob("*.desktop"))
        self.assertEqual(written, sorted(f"{folder}/カサネミ.desktop" for _, folder in case["made"]))

    def test_unpackaged_run_refuses_and_writes_nothing(self):
        app = UserInstall(packaged=False)
        try:
            for f in ("Desktop", "../data/applications"):
                (app.home / f).mkdir(parents=True)
            code, out, _ = app.run(["--install"], display=False)
            self.assertEqual(code, 1)
            lines = out.splitlines()
            self.assertEqual(lines[:2], ["--install は exe 版で使ってください。", ""])
            self.assertEqual(len(lines), 4)
            self.assertTrue(all(lines[2:]))
            self.assertEqual(list(app.root.rglob("*.desktop")), [])
        finally:
            app.remove()

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
    def test_the_report_box_shows_the_icon_of_its_kind(self):
        cases = [(True, 0, "dialog-information", "dialog-error"), (False, 1, "dialog-error", "dialog-information")]
        for packaged, status, shown, other in cases:
            with self.subTest(packaged=packaged):
                app = UserInstall(packaged)
                try:
                    (app.home / "Desktop").mkdir()
                    with app.running(["--install"]) as proc:
                        self.assertTrue(wait_for_window(proc, "カサネミ"), "no report box")
                        # A box just mapped may not be drawn yet: look again for a while.
                        deadline, found, shot = time.monotonic() + 15, None, None
                        while found is None and time.monotonic() < deadline:
                            boxes = window_ids("カサネミ")
                            if boxes:
                                shot = window_pixels(boxes[0])
                                found = icon_position(shot, shown)
                            if found is None:
                                time.sleep(0.3)
                        self.assertIsNotNone(found, f"no {shown} icon in the box")
                        self.assertIsNone(icon_position(shot, other), f"the {other} icon in the box")
                        answer_dialog(proc, "カサネミ", "Return")
                        self.assertEqual(proc.wait(timeout=30), status)
                finally:
                    app.remove()


if __name__ == "__main__":
    unittest.main()
