#!/usr/bin/env python3
"""End-to-end runs of the desktop program on screens of more than one pixel per point.

The program runs in Xvfb with QT_SCALE_FACTOR=2 (and 1 and 1.5 for the screenshots), driven
with xdotool: the strip's thumbnail and the view's picture have a device pixel for each of
the screen's, Ctrl+1 shows the photo at 100 % (one photo pixel per device pixel), the
buttons of the single-photo tab's bar do their edits (the files checked with kestrova-cli),
and the thumbnails an earlier version stored at half the size are made sharp by the screen
that shows them (kestrova-cli doctor counts them). It waits on the program's debug log and
on kestrova-cli, never on a fixed time. Every tool is required: a missing one fails.
"""

import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as base  # noqa: E402
from photo_view_session_test import PhotoViewSession  # noqa: E402

# The fine photo: black and white squares 16 pixels wide, shifted by half a square. Its
# thumbnail stored at twice the thumbnail box (a reduction by 8) holds them; one of the
# box's own size (by 16) is flat grey.
FINE = (2240, 1680, 16)


def write_checker(path, width, height, square):
    """A grey PGM of the squares, made JPEG by cjpeg (libjpeg-turbo's own tool)."""
    shift = square // 2
    row_a = bytes(255 if ((x + shift) // square) % 2 else 0 for x in range(width))
    row_b = bytes(255 - v for v in row_a)
    pgm = path + ".pgm"
    with open(pgm, "wb") as out:
        out.write(b"P5 %d %d 255\n" % (width, height))
        for y in range(height):
            out.write(row_a if ((y + shift) // square) % 2 == 0 else row_b)
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "95", pgm], stdout=out, check=True)
    os.remove(pgm)


def grey_rows(shot, x, y, width, height):
    """The grey levels of a rectangle of a screenshot, row by row."""
    raw = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-colorspace", "gray", "-depth", "8", "gray:-"],
                         capture_output=True, check=True).stdout
    return [raw[r * width:(r + 1) * width] for r in range(height)]


def contrast(rows):
    values = [v for row in rows for v in row]
    mean = sum(values) / len(values)
    return (sum((v - mean) ** 2 for v in values) / len(values)) ** 0.5


def identical_pairs(rows):
    same = pairs = 0
    for row in rows:
        for x in range(0, len(row) - 1, 2):
            same += row[x] == row[x + 1]
            pairs += 1
    return same / pairs


class SharpScreens(base.DesktopSession):
    scale = 2.0

    def setUp(self):
        for tool in ("cjpeg", "identify"):
            base.require(tool)
        super().setUp()
        # A screen with room for the window at this ratio.
        self.x.close()
        self.x = base.XServer(int(1280 * self.scale), int(800 * self.scale))
        self.env["DISPLAY"] = self.x.display
        self.env["QT_SCALE_FACTOR"] = str(self.scale)
        self.logs = os.path.join(self.home, "logs")
        os.makedirs(self.logs)
        self.env["KESTROVA_LOG_DIR"] = self.logs
        self.cli("pref", "EnableLogging", "1")
        for name in os.listdir(self.pictures):
            os.remove(os.path.join(self.pictures, name))
        # An older photo to move to, then the fine one, newest: the strip opens on it.
        self.other = os.path.join(self.pictures, "other.jpg")
        subprocess.run(["convert", "-size", "1600x1200", "gradient:rgb(200,60,40)-rgb(40,80,220)",
                        "-quality", "92", self.other], check=True)
        os.utime(self.other, (1500000000, 1500000000))
        self.fine = os.path.join(self.pictures, "fine.jpg")
        write_checker(self.fine, *FINE)

    def log(self):
        path = os.path.join(self.logs, "debug.log")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as text:
            return text.read()

    def wait_log(self, pattern, what, after=0):
        return base.wait_for(lambda: re.search(pattern, self.log()[after:]), what, timeout=60)

    def device(self, value):
        return int(round(value * self.scale))

    def window_origin(self, window):
        x, y, _, _ = self.geometry(window)
        return x, y

    def shot(self, name):
        path = self.screenshot(f"{name}-{self.scale:g}x")
        return path

    def open(self):
        window = self.start()
        base.wait_for(lambda: len(self.listing()) == 2, "the start-up import")
        self.wait_log(r"Photo shown: .*fine\.jpg \((\d+)x(\d+) device pixels\)", "the fine photo")
        self.xdotool("windowfocus", "--sync", window)
        return window

    def strip_thumbnail(self, window):
        """The centre cell's thumbnail in device pixels: the strip along the window's bottom,
        the lens cell of 7 cells at 1024 pixels, a 4:3 photo's 140 x 105 in the box."""
        wx, wy = self.window_origin(window)
        _, _, width, height = self.geometry(window)
        logical_height = height / self.scale
        strip_top = logical_height - 156
        return (wx + self.device(441 + 2), wy + self.device(strip_top + 1 + 4 + 2),
                self.device(140 - 4), self.device(105 - 4))

    def bar_buttons(self, shot, window):
        """The single-photo tab's bar buttons, left to right: the runs of the bar's middle
        row that are not its background."""
        wx, wy = self.window_origin(window)
        _, _, width, height = self.geometry(window)
        y = wy + self.device(height / self.scale - 156 - 16)
        x0 = wx + self.device(300)
        raw = subprocess.run(["convert", shot, "-crop", f"{wx + width - x0}x1+{x0}+{y}",
                              "+repage", "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
        background = bytes((0xC9, 0xD4, 0xE6))
        runs, start = [], None
        for i in range(len(raw) // 3):
            inside = raw[3 * i:3 * i + 3] != background
            if inside and start is None:
                start = i
            elif not inside and start is not None:
                if i - start > self.device(12):
                    runs.append((x0 + (start + i) // 2, y))
                start = None
        return runs

    # --- tests ---------------------------------------------------------------------------

    def test_nothing_is_doubled_and_the_photo_is_seen_at_100_percent(self):
        window = self.open()
        found = re.search(r"Photo shown: .*fine\.jpg \((\d+)x(\d+) device pixels\)", self.log())
        shown_width, shown_height = int(found.group(1)), int(found.group(2))
        # The view's picture: the fine photo fitted into the view's area (its grey less the
        # insets), a device pixel for each of the screen's.
        vx, vy, vw, vh = PhotoViewSession.view_rect(self, self.shot("sharp-view"))
        area_w, area_h = vw / self.scale - 20, vh / self.scale - 31
        fit = min(area_w / FINE[0], area_h / FINE[1])
        self.assertLessEqual(abs(shown_width - self.device(int(FINE[0] * fit))), 2 * self.scale)
        self.assertLessEqual(abs(shown_height - self.device(int(FINE[1] * fit))), 2 * self.scale)

        # The strip's thumbnail: squares a thumbnail drawn at one device pixel per pixel
        # blurs to grey (as it rightly is at 1x), not pixel pairs.
        if self.scale > 1.2:
            shot = base.wait_for(lambda: (lambda s: s if contrast(
                grey_rows(s, *self.strip_thumbnail(window))) > 40 else None)(
                    self.shot("sharp-strip")), "the sharp thumbnail in the strip")
            rows = grey_rows(shot, *self.strip_thumbnail(window))
            self.assertLess(identical_pairs(rows), 0.6)
        else:
            shot = self.shot("sharp-strip")
            self.assertLess(contrast(grey_rows(shot, *self.strip_thumbnail(window))), 30)

        # 100 % around the middle of the view: squares of 16 device pixels.
        middle = (vx + self.device(10 + area_w // 2), vy + self.device(5 + area_h // 2))
        self.xdotool("mousemove", "--sync", str(middle[0]), str(middle[1]))
        mark = len(self.log())
        self.keys("ctrl+1")
        self.wait_log(r"Photo shown at full size: .*fine\.jpg", "the full-size picture", mark)
        shot = base.wait_for(lambda: self.shot("sharp-100-percent"), "a screenshot")
        row = grey_rows(shot, middle[0] - 200, middle[1], 400, 1)[0]
        edges = [x for x in range(1, len(row)) if (row[x] > 128) != (row[x - 1] > 128)]
        steps = [b - a for a, b in zip(edges, edges[1:])]
        self.assertTrue(steps, "no squares at 100 %")
        self.assertTrue(all(abs(step - 16) <= 1 for step in steps), steps)
        mark = len(self.log())
        self.keys("ctrl+0")
        self.wait_log(r"Zoomed to fit: .*fine\.jpg", "the whole photo again", mark)
        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()

    def test_the_bars_buttons_edit_the_photos(self):
        window = self.open()
        mark = len(self.log())
        self.keys("Left")
        self.wait_log(r"Photo shown: .*other\.jpg", "the other photo", mark)
        buttons = self.bar_buttons(self.shot("sharp-bar"), window)
        self.assertEqual(len(buttons), 8, buttons)
        # Make Sepia and Rotate Right from the bar, then Right: the photo is left and saved,
        # turned, toned and with its original kept.
        for button in (buttons[6], buttons[1]):
            self.xdotool("mousemove", "--sync", str(button[0]), str(button[1]), "click", "1")
        self.shot("sharp-bar-edited")
        self.keys("Right")
        base.wait_for(lambda: os.path.exists(self.other + ".orig"), "the edited photo saved")
        info = base.wait_for(lambda: (lambda i: i if "file-width\t1200" in i else None)(
            self.cli("inspect", self.other)), "the turned photo")
        self.assertIn("file-height\t1600", info)
        # The blue end of the gradient, turned to the left edge, is brown now.
        red, green, blue = (int(float(v)) for v in re.search(
            r"\((.*)\)", self.pixel(self.other, 10, 800)).group(1).split(",")[:3])
        self.assertGreater(red, blue, (red, green, blue))
        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()

    def test_an_earlier_versions_thumbnails_are_made_sharp_by_the_screen(self):
        self.cli("import", "--yes", self.pictures)
        # The one-time embedding pass was made by that version too.
        self.cli("pref", "Sync", "1")
        data = os.path.join(self.env["XDG_DATA_HOME"], "Kestrova")
        thumbs = os.path.join(data, "tarnwell.thumbs")
        # As an earlier version left them: the box's own thumbnails, no table of scales.
        db = sqlite3.connect(thumbs)
        for line in self.cli("list").splitlines():
            number, path = line.split("\t")[:2]
            box = os.path.join(self.home, "box.jpg")
            self.cli("thumbnail", path, box)
            with open(box, "rb") as made:
                db.execute("UPDATE Cache SET Thumbnail = ? WHERE ID = ?", (made.read(), int(number)))
        db.execute("DROP TABLE CacheScale")
        db.commit()
        db.close()

        def small():
            found = re.search(r"note: (\d+) thumbnails? made at", self.cli("doctor"))
            return int(found.group(1)) if found else 0

        self.assertEqual(small(), 2)
        window = self.open()
        base.wait_for(lambda: small() == 0, "both thumbnails made again at twice the box")
        shot = base.wait_for(lambda: (lambda s: s if contrast(
            grey_rows(s, *self.strip_thumbnail(window))) > 40 else None)(self.shot("sharp-upgraded")),
            "the sharp thumbnail drawn")
        self.assertTrue(shot)
        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()


class SharpScreensAtOne(SharpScreens):
    scale = 1.0


class SharpScreensAtOneAndAHalf(SharpScreens):
    scale = 1.5


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    names = sorted(n for n in SharpScreens.__dict__ if n.startswith("test_"))
    suite.addTests(SharpScreens(name) for name in names)
    # At the other ratios, the pictures and the 100 % view, for the screenshots too.
    for kind in (SharpScreensAtOne, SharpScreensAtOneAndAHalf):
        suite.addTest(kind("test_nothing_is_doubled_and_the_photo_is_seen_at_100_percent"))
    return suite


if __name__ == "__main__":
    unittest.main()
