#!/usr/bin/env python3
"""End-to-end runs of every still format in the desktop program under Xvfb.

The pictures folder holds one photo of every format the program reads (HEIC, AVIF, PNG,
lossy and lossless WebP, TIFF, DNG), the same scene stored sideways with an orientation tag
in five formats, a RAW+JPEG pair and a read-only JPEG, all made by the formats' own tools in
the test data build. After the start-up import every photo is shown upright in the strip's
lens cell and in the view: the samples' red block sits in the scene's top-left corner, its
green disc towards the bottom right, so where the two are on the screen tells which way the
photo is turned. That walk runs at a pixel ratio of 1 and of 2. At 1, a HEIC and a PNG are
turned and edited with the view's keys: a turn changes only the orientation (the HEIC's
sidecar, the PNG's eXIf tag); the HEIC's edit is a new NAME.jpg beside it that the strip
shows at once, the PNG's is saved in place with its original copy; Revert takes both back.
Checked from outside with kestrova-cli, exiftool, ImageMagick and screenshots. Every tool is
required.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as base  # noqa: E402

SAMPLES = os.path.join(base.BUILD, "tests", "formats")

# (sample, name in the pictures folder, stored sideways with orientation 6). The names'
# letter case varies as cameras and phones write it.
PHOTOS = [
    ("photo.heic", "IMG_0001.HEIC", False),
    ("photo.avif", "avif-photo.avif", False),
    ("photo.png", "Screenshot.png", False),
    ("photo.webp", "lossy.webp", False),
    ("lossless.webp", "lossless.WEBP", False),
    ("photo.tif", "scan.tif", False),
    ("photo.dng", "DSC_0002.dng", False),
    ("side.jpg", "side-jpeg.jpg", True),
    ("side.png", "side-png.png", True),
    ("side.webp", "side-webp.webp", True),
    ("side.tif", "side-tiff.tiff", True),
    ("side.dng", "side-raw.DNG", True),
    ("scene.jpg", "pair.jpg", False),
    ("photo.dng", "pair.dng", False),
    ("scene.jpg", "locked.jpg", False),
]
# The RAW of a pair is no photo of its own in the strip.
PAIRED_RAW = "pair.dng"
SHOWN_LOG = re.compile(r"Photo shown: (.*) \(\d+x\d+ device pixels\)")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class FormatsSession(base.DesktopSession):
    scale = 1

    def setUp(self):
        for tool in ("exiftool", "identify"):
            base.require(tool)
        super().setUp()
        if self.scale != 1:
            # A screen with room for the window at this ratio.
            self.x.close()
            self.x = base.XServer(1280 * self.scale, 800 * self.scale)
            self.env["DISPLAY"] = self.x.display
            self.env["QT_SCALE_FACTOR"] = str(self.scale)
        self.logs = os.path.join(self.home, "logs")
        os.makedirs(self.logs)
        self.env["KESTROVA_LOG_DIR"] = self.logs
        self.cli("pref", "EnableLogging", "1")
        for name in os.listdir(self.pictures):
            os.remove(os.path.join(self.pictures, name))
        self.sideways = set()
        for sample, name, sideways in PHOTOS:
            path = os.path.join(self.pictures, name)
            shutil.copy(os.path.join(SAMPLES, sample), path)
            if sideways:
                self.sideways.add(path)
        self.locked = os.path.join(self.pictures, "locked.jpg")
        os.chmod(self.locked, 0o444)
        self.photos = sorted(os.path.join(self.pictures, name) for _, name, _ in PHOTOS
                             if name != PAIRED_RAW)

    # --- tools ---------------------------------------------------------------------------

    def log(self):
        path = os.path.join(self.logs, "debug.log")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as text:
            return text.read()

    def exif(self, *args):
        return subprocess.run(["exiftool", "-s", "-s", "-s", *args], capture_output=True,
                              text=True, check=True).stdout.strip()

    def pixels(self, path):
        """The stored picture's signature, whatever the file says about turning it."""
        return subprocess.run(["identify", "-format", "%#", path], capture_output=True,
                              text=True, check=True).stdout.strip()

    def device(self, value):
        return int(round(value * self.scale))

    def press_and_see(self, key):
        """Presses `key` and returns the photo the view then shows, as its log says."""
        offset = len(self.log())
        self.xdotool("key", "--clearmodifiers", key)
        found = base.wait_for(lambda: SHOWN_LOG.findall(self.log()[offset:]),
                              f"a photo shown after {key}")
        self.settle()
        return found[-1]

    def show(self, path):
        """Makes `path` the current photo: Home, then Right until the view shows it. A photo
        the strip does not hold is never reached."""
        shown = self.press_and_see("Home")
        for _ in range(len(self.photos) + 2):
            if shown == path:
                return
            shown = self.press_and_see("Right")
        raise AssertionError(f"{path} is not in the strip")

    def colour_box(self, shot, box, colour):
        """The bounds (x, y, width, height) of the pixels near `colour` within `box`."""
        x, y, width, height = box
        text = subprocess.run(
            ["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-alpha", "off",
             "-fuzz", "22%", "-fill", "magenta", "-opaque", colour, "-fuzz", "0", "-fill",
             "black", "+opaque", "magenta", "-fill", "white", "-opaque", "magenta", "-format",
             "%@", "info:"], capture_output=True, text=True, check=True).stdout
        found = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", text.strip())
        self.assertIsNotNone(found, f"no {colour} in {box} of {shot}: {text}")
        w, h, left, top = (int(v) for v in found.groups())
        self.assertGreater(w * h, 4, f"no {colour} in {box} of {shot}")
        return left, top, w, h

    def assert_turned(self, shot, box, sideways, where):
        """The red block (wider than high) sits above the green disc, to its left when
        upright; shown turned a quarter clockwise it is higher than wide, to the disc's
        right."""
        rx, ry, rw, rh = self.colour_box(shot, box, "#e02020")
        gx, gy, gw, gh = self.colour_box(shot, box, "#20c020")
        red = (rx + rw / 2, ry + rh / 2)
        green = (gx + gw / 2, gy + gh / 2)
        self.assertLess(red[1], green[1], f"{where}: upside down ({shot})")
        if sideways:
            self.assertGreater(red[0], green[0], f"{where}: not turned clockwise ({shot})")
            self.assertGreater(rh, rw, f"{where}: not turned ({shot})")
        else:
            self.assertLess(red[0], green[0], f"{where}: not upright ({shot})")
            self.assertGreater(rw, rh, f"{where}: turned ({shot})")

    def view_box(self, window):
        """The view's picture area: right of the card, under the tab bar, over the buttons."""
        wx, wy, width, height = self.geometry(window)
        logical_height = height / self.scale
        return (wx + self.device(310), wy + self.device(40), width - self.device(320),
                self.device(logical_height - 156 - 32 - 40 - 30))

    def lens_box(self, window):
        """The strip's lens cell, the current photo's: a 140 x 105 box in the strip's middle
        cell along the window's bottom."""
        wx, wy, width, height = self.geometry(window)
        logical_width, logical_height = width / self.scale, height / self.scale
        return (wx + self.device((logical_width - 142) / 2 + 1),
                wy + self.device(logical_height - 156 + 5), self.device(140), self.device(105))

    def look_at_every_photo(self, window):
        """Walks the strip from its first photo to its last, checking each upright in the
        lens cell and in the view; returns the photos seen."""
        seen = []
        shown = self.press_and_see("Home")
        while True:
            self.assertNotIn(shown, seen, "the strip came back to a photo")
            seen.append(shown)
            name = os.path.basename(shown).replace(".", "-")
            shot = self.screenshot(f"formats-{name}-{self.scale}x")
            sideways = shown in self.sideways
            self.assert_turned(shot, self.view_box(window), sideways, f"{shown} in the view")
            self.assert_turned(shot, self.lens_box(window), sideways, f"{shown} in the strip")
            if len(seen) == len(self.photos):
                return seen
            shown = self.press_and_see("Right")

    def open(self):
        window = self.start()
        base.wait_for(lambda: len(self.listing()) == len(self.photos), "the start-up import")
        self.assertEqual(sorted(r["path"] for r in self.listing()), self.photos)
        self.xdotool("windowfocus", "--sync", window)
        return window

    # --- tests ---------------------------------------------------------------------------

    def test_every_format_is_shown_upright(self):
        window = self.open()
        self.assertEqual(sorted(self.look_at_every_photo(window)), self.photos)
        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()


class FormatsSessionEdits(FormatsSession):
    def test_a_heic_and_a_png_turned_edited_and_reverted(self):
        window = self.open()
        view = self.view_box(window)
        heic = os.path.join(self.pictures, "IMG_0001.HEIC")
        heic_bytes = digest(heic)
        sidecar = heic + ".xmp"

        # A turn of the HEIC goes to its sidecar; the file is never written.
        self.show(heic)
        self.keys("r")
        self.press_and_see("Right")
        base.wait_for(lambda: os.path.exists(sidecar) and
                      self.exif("-n", "-XMP-tiff:Orientation", sidecar) == "6",
                      "the turn in the HEIC's sidecar")
        self.assertEqual(digest(heic), heic_bytes)
        self.show(heic)
        self.assert_turned(self.screenshot(f"formats-heic-turned-{self.scale}x"), view, True,
                           "the turned HEIC")

        # An edit is saved as a new JPEG beside it, which the strip shows at once.
        self.keys("f")
        self.press_and_see("Right")
        beside = os.path.join(self.pictures, "IMG_0001.jpg")
        base.wait_for(lambda: beside in [r["path"] for r in self.listing()],
                      "the edited picture catalogued")
        self.assertEqual(digest(heic), heic_bytes)
        self.screenshot(f"formats-heic-edit-saved-{self.scale}x")
        self.show(beside)
        self.screenshot(f"formats-heic-edit-{self.scale}x")
        self.assertEqual(self.cli("thumbnail", beside, os.path.join(self.home, "b.jpg")),
                         "78x105\n")

        # Revert on the HEIC gives it its file's own orientation again.
        self.show(heic)
        self.keys("ctrl+r")
        base.wait_for(lambda: self.exif("-n", "-XMP-tiff:Orientation", sidecar) == "1",
                      "the HEIC's orientation reverted")
        self.settle()
        self.assert_turned(self.screenshot(f"formats-heic-reverted-{self.scale}x"), view, False,
                           "the reverted HEIC")
        self.assertEqual(digest(heic), heic_bytes)

        # A turn of the PNG changes its orientation tag, never its pixels.
        png = os.path.join(self.pictures, "Screenshot.png")
        pixels = self.pixels(png)
        self.show(png)
        self.keys("r")
        self.press_and_see("Right")
        base.wait_for(lambda: self.exif("-n", "-IFD0:Orientation", png) == "6",
                      "the PNG's orientation tag turned")
        self.assertEqual(self.pixels(png), pixels)
        turned = digest(png)
        self.show(png)
        self.assert_turned(self.screenshot(f"formats-png-turned-{self.scale}x"), view, True,
                           "the turned PNG")

        # An edit is saved in place, a PNG still, after its original copy.
        self.keys("ctrl+b")
        self.screenshot(f"formats-png-black-and-white-{self.scale}x")
        self.press_and_see("Right")
        base.wait_for(lambda: os.path.exists(png + ".orig"), "the PNG's original copy")
        base.wait_for(lambda: self.pixels(png) != pixels, "the edited PNG saved")
        self.assertEqual(subprocess.run(["identify", "-format", "%m", png], capture_output=True,
                                        text=True, check=True).stdout, "PNG")
        self.assertEqual(digest(png + ".orig"), turned)

        # Revert brings the PNG back as it was before the edit.
        self.show(png)
        self.keys("ctrl+r")
        base.wait_for(lambda: not os.path.exists(png + ".orig"), "the original copy put back")
        self.assertEqual(digest(png), turned)
        self.settle()
        self.assert_turned(self.screenshot(f"formats-png-reverted-{self.scale}x"), view, True,
                           "the reverted PNG")

        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()


class FormatsSessionAtTwice(FormatsSession):
    scale = 2


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    suite.addTest(FormatsSession("test_every_format_is_shown_upright"))
    suite.addTest(FormatsSessionAtTwice("test_every_format_is_shown_upright"))
    suite.addTest(FormatsSessionEdits("test_a_heic_and_a_png_turned_edited_and_reverted"))
    return suite


if __name__ == "__main__":
    unittest.main()
