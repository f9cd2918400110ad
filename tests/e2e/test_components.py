"""The optional components as the program meets them: each opened from its module beside the
program when first needed, each reported missing, alone, when its module is gone or broken; the
FAQ seeded and answering when the page asks for it before the page has even loaded."""
import os
import shutil
import unittest

from harness import BINARY, Install, built_with

BUILT_IN = [BINARY.parent / "faq_ui.html", BINARY.parent / "初期FAQ.md"]
MODULES = {"faq": "部品FAQ", "feedback": "部品問合せ", "ocr": "部品文字認識"}


def built_as_modules():
    cache = BINARY.parent / "CMakeCache.txt"
    return cache.exists() and "KASANEMI_COMPONENT_MODULES:BOOL=ON" in cache.read_text("utf-8", "replace")


def detail(app, name):
    [line] = app.logged_events(name)
    return line.split(f"  {name}  ", 1)[1].strip()


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(built_as_modules() and all(built_with(c.upper()) for c in MODULES), "a build with every component as a module")
class ComponentModulesTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        for path in BUILT_IN:
            shutil.copy(path, self.app.folder / path.name)
        self.app.place_page("components_probe.html")

    def tearDown(self):
        self.app.remove()

    def probe(self):
        code, out, err = self.app.run(timeout=120)
        self.assertEqual(code, 0, out + err)
        return {component: detail(self.app, event) for component, event in MODULES.items()}

    def test_every_module_present_gives_every_component_and_a_seeded_faq(self):
        seen = self.probe()
        seed = (self.app.folder / "初期FAQ.md").read_text("utf-8")
        seed_entries = sum(line.startswith("## ") for line in seed.splitlines())
        self.assertEqual(seen, {"faq": f"あり {seed_entries}件", "feedback": "あり", "ocr": "あり"})
        # Seeded once, whichever came first: the page's call or the launcher after the load.
        self.assertEqual(len([l for l in self.app.logged_events("FAQ") if "初期FAQを取り込みました" in l]), 1)

    def test_a_missing_or_broken_module_leaves_out_its_component_alone(self):
        expected_missing = {"faq": "なし", "ocr": "なし"}
        for damage in ("missing", "not a module", "empty"):
            for component in MODULES:
                with self.subTest(component=component, damage=damage):
                    module = self.app.folder / f"kasanemi_{component}.so"
                    kept = module.read_bytes()
                    if damage == "missing":
                        module.unlink()
                    else:
                        module.write_bytes(b"" if damage == "empty" else b"\x7fELF not really a module")
                    (self.app.folder / "kasanemi.log").unlink(missing_ok=True)
                    (self.app.folder / "faq.db").unlink(missing_ok=True)
                    try:
                        seen = self.probe()
                    finally:
                        module.write_bytes(kept)
                    for other in MODULES:
                        if other == component:
                            continue
                        self.assertTrue(seen[other].startswith("あり"), (other, seen))
                    if component == "feedback":
                        self.assertIn("問合せの処理（feedback）を読み込めません。", seen["feedback"])
                        self.assertIn("kasanemi_feedback.so", seen["feedback"])
                    elif component == "faq" and damage != "missing":
                        # The file is there, so the page has the methods; they say why they fail.
                        self.assertIn("FAQ を読み込めませんでした。", seen["faq"])
                    else:
                        self.assertEqual(seen[component], expected_missing[component])
                    state = detail(self.app, "部品の状態")
                    if component == "feedback":
                        self.assertIn("使えません: ", state)
                    if component == "ocr":
                        self.assertIn("使えません: ", state)


if __name__ == "__main__":
    unittest.main()
