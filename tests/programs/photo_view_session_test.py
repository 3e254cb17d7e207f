#!/usr/bin/env python3
"""End-to-end runs of the single-photo view in the desktop program under Xvfb.

The program is driven with xdotool as a user would: keys rotate and tone the photo shown,
moving to another photo or tab saves it. The effects are checked on the photo files
themselves (against jpegtran's lossless turn, and the ".orig" copy) and on screenshots.
Every tool is required: a missing one fails the test.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as base  # noqa: E402


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def segments(jpeg):
    """The segments before the scan as (marker, bytes), and the rest from the scan's header on."""
    out, at = [], 2
    while jpeg[at + 1] != 0xDA:
        length = int.from_bytes(jpeg[at + 2:at + 4], "big")
        out.append((jpeg[at + 1], jpeg[at:at + 2 + length]))
        at += 2 + length
    return out, jpeg[at:]


def exif_size(path):
    fields = subprocess.run(["exiftool", "-s", "-s", "-s", "-ExifImageWidth", "-ExifImageHeight",
                             path], capture_output=True, text=True, check=True).stdout.split()
    return [int(field) for field in fields]


class PhotoViewSession(base.DesktopSession):
    def setUp(self):
        base.require("jpegtran")
        base.require("exiftool")
        super().setUp()

    def photo_paths(self):
        found = []
        for root, _, names in os.walk(self.pictures):
            found += [os.path.join(root, n) for n in names if n.lower().endswith(".jpg")]
        return sorted(found)

    def digests(self):
        return {path: digest(path) for path in self.photo_paths()}

    def changed(self, before):
        return [path for path, value in self.digests().items() if before.get(path) != value]

    def open_view(self):
        window = self.start()
        base.wait_for(lambda: len(self.listing()) == len(self.photo_paths()),
                      "the start-up import")
        # The view shows the first photo: its picture drawn before the keys come.
        self.settle()
        self.xdotool("windowfocus", "--sync", window)
        return window

    def quit(self, window):
        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()

    def test_right_right_left_turns_the_file_like_jpegtran(self):
        originals = {path: read(path) for path in self.photo_paths()}
        before = self.digests()
        window = self.open_view()
        self.screenshot("photo-view")
        self.keys("r", "r", "l")
        self.screenshot("photo-view-turned")
        # Nothing is written while the photo is shown.
        self.assertEqual(self.changed(before), [])
        # The strip opens on its last photo: move on to the one before it.
        self.keys("Left")
        changed = base.wait_for(lambda: self.changed(before), "the turned photo saved")
        self.assertEqual(len(changed), 1, changed)
        photo = changed[0]
        expected = subprocess.run(
            ["jpegtran", "-rotate", "90", "-trim", "-copy", "all"],
            input=originals[photo], capture_output=True, check=True).stdout
        # jpegtran's picture and segments to the byte; only the Exif block differs, where the
        # picture's size is the turned one (jpegtran leaves the size from before the turn).
        ours, theirs = segments(read(photo)), segments(expected)
        self.assertEqual(ours[1], theirs[1], photo)
        def not_exif(found):
            return [s for marker, s in found if marker != 0xE1 or s[4:10] != b"Exif\0\0"]
        self.assertEqual(not_exif(ours[0]), not_exif(theirs[0]))
        frame = [s for marker, s in ours[0] if marker in (0xC0, 0xC1, 0xC2)][0]
        self.assertEqual(exif_size(photo), [int.from_bytes(frame[7:9], "big"),
                                            int.from_bytes(frame[5:7], "big")])
        self.assertFalse(os.path.exists(photo + ".orig"))
        self.quit(window)

    def test_sepia_keeps_the_original_and_revert_brings_it_back(self):
        originals = {path: read(path) for path in self.photo_paths()}
        before = self.digests()
        window = self.open_view()
        self.keys("ctrl+a")
        self.screenshot("photo-view-sepia")
        self.keys("Left")
        copies = base.wait_for(
            lambda: [p for p in self.photo_paths() if os.path.exists(p + ".orig")],
            "the original copy")
        self.assertEqual(len(copies), 1)
        photo = copies[0]
        base.wait_for(lambda: self.changed(before) == [photo], "the sepia photo saved")
        self.assertEqual(read(photo + ".orig"), originals[photo])
        self.assertNotEqual(read(photo), originals[photo])
        # Back to it, and Revert.
        self.keys("Right")
        self.keys("ctrl+r")
        base.wait_for(lambda: read(photo) == originals[photo], "the original bytes back")
        self.assertFalse(os.path.exists(photo + ".orig"))
        self.assertEqual(self.changed(before), [])
        self.quit(window)

    def test_save_in_a_read_only_folder_fails_with_a_message_and_no_loss(self):
        for path in self.photo_paths():
            os.remove(path)
        locked = os.path.join(self.pictures, "locked")
        os.makedirs(locked)
        name = base.PHOTOS[2]
        source = os.path.join(base.CORPUS, name)
        if os.geteuid() == 0:
            # Root writes through a folder's mode bits: a read-only file system it is.
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", locked], check=True)
            self.addCleanup(lambda: subprocess.run(["umount", "-l", locked]))
            shutil.copy(source, locked)
            subprocess.run(["mount", "-o", "remount,ro", locked], check=True)
        else:
            shutil.copy(source, locked)
            os.chmod(locked, 0o555)
            self.addCleanup(lambda: os.chmod(locked, 0o755))
        photo = os.path.join(locked, name)
        original = read(photo)
        window = self.open_view()
        self.keys("ctrl+a")
        # Another tab: the view leaves the photo and tries to save it.
        self.keys("F6")
        message = base.wait_for(lambda: [w for w in self.windows() if w != window],
                                "the message about the failed save")[0]
        self.screenshot("photo-view-save-failed")
        self.xdotool("windowfocus", "--sync", message)
        self.keys("Return")
        base.wait_for(lambda: message not in self.windows(), "the message closed")
        self.assertEqual(read(photo), original)
        self.assertFalse(os.path.exists(photo + ".orig"))
        self.assertEqual(os.listdir(locked), [name])
        # The program goes on and ends normally.
        self.assertIsNone(self.program.poll())
        self.quit(window)

    # --- the mouse tools ------------------------------------------------------------------

    def only_photo(self, name, *draw):
        """Empties the pictures folder but for one photo made with ImageMagick."""
        for path in self.photo_paths():
            os.remove(path)
        path = os.path.join(self.pictures, name)
        subprocess.run(["convert", "-size", "640x480", *draw, "-quality", "95",
                        "-sampling-factor", "1x1", path], check=True)
        return path

    def view_rect(self, shot):
        """The single-photo view's rectangle on the screen: its grey background's bounds."""
        size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True,
                              text=True, check=True).stdout.split()
        width, height = int(size[0]), int(size[1])
        raw = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
        grey = bytes((221, 222, 225))
        xs, ys = [], []
        for y in range(height):
            row = raw[y * width * 3:(y + 1) * width * 3]
            first = -1
            for x in range(width):
                if row[3 * x:3 * x + 3] == grey:
                    first = x
                    break
            if first < 0:
                continue
            last = max(x for x in range(width) if row[3 * x:3 * x + 3] == grey)
            xs += [first, last]
            ys.append(y)
        self.assertTrue(ys, "the view's background is not on the screen")
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    def picture_rect(self, view, photo_width, photo_height):
        """Where the view draws a photo: fitted into its area, placed as it places it."""
        vx, vy, w, h = view
        area_w, area_h = w - 20, h - 31
        s = min(area_w / photo_width, area_h / photo_height)
        pw, ph = max(1, int(photo_width * s)), max(1, int(photo_height * s))
        return vx + 5 + (w - 20 - pw) // 2, vy + 10 + (h - 31 - ph) // 2, pw, ph, s

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.settle()
        self.xdotool("click", "1")
        self.settle()

    def drag(self, x0, y0, x1, y1):
        self.xdotool("mousemove", "--sync", str(x0), str(y0))
        self.settle()
        self.xdotool("mousedown", "1")
        for step in range(1, 6):
            self.xdotool("mousemove", "--sync", str(x0 + (x1 - x0) * step // 5),
                         str(y0 + (y1 - y0) * step // 5))
            self.settle()
        self.xdotool("mouseup", "1")
        self.settle()

    def pixel_of(self, path, x, y):
        text = self.pixel(path, x, y)
        return tuple(int(float(v)) for v in text[text.index("(") + 1:-1].split(","))

    def test_red_eye_click_repairs_the_pupil(self):
        photo = self.only_photo("eye.jpg", "xc:rgb(128,128,128)", "-fill", "rgb(230,20,20)",
                                "-draw", "circle 400,200 412,200")
        original = read(photo)
        self.assertGreater(self.pixel_of(photo, 400, 200)[0], 200)
        window = self.open_view()
        view = self.view_rect(self.screenshot("photo-view-eye"))
        px, py, pw, ph, s = self.picture_rect(view, 640, 480)
        self.keys("ctrl+e")
        self.click(px + int(400 * s), py + int(200 * s))
        self.screenshot("photo-view-eye-fixed")
        self.keys("F6")  # another tab: the photo is left and saved
        base.wait_for(lambda: os.path.exists(photo + ".orig"), "the repaired photo saved")
        self.assertEqual(read(photo + ".orig"), original)
        red, green, blue = self.pixel_of(photo, 400, 200)
        self.assertLess(red, 120, (red, green, blue))
        # Away from the pupil the grey stays grey.
        self.assertLess(abs(self.pixel_of(photo, 100, 400)[0] - 128), 6)
        self.quit(window)

    def test_mask_dragged_by_mouse_then_cropped(self):
        photo = self.only_photo("wide.jpg", "gradient:rgb(200,60,40)-rgb(40,80,220)")
        window = self.open_view()
        view = self.view_rect(self.screenshot("photo-view-wide"))
        px, py, pw, ph, s = self.picture_rect(view, 640, 480)
        self.keys("ctrl+m")
        self.screenshot("photo-view-mask")
        # The default 5 x 7 mask of a 640 x 480 photo: 480 x 342 at (80, 69), landscape.
        d, f = 480, 480 * 5 // 7
        left, top = (640 - d) // 2, (480 - f) // 2
        corner = (px + round((left + d) * s) - 1, py + round((top + f) * s) - 1)
        # Its bottom-right corner dragged 40 screen pixels in: a smaller mask, still 7 : 5.
        self.drag(corner[0], corner[1], corner[0] - 40, corner[1])
        self.screenshot("photo-view-mask-dragged")
        # "Crop Photo": 6 pixels under the picture, after the proportion button and
        # "Rotate Mask" (the sides differ), 72 pixels apart.
        row_y = py + ph + 6 + 7
        a = 372
        rect_left = px if pw >= a else px - (a - pw) // 2
        self.click(rect_left + 144 + 30, row_y)
        self.screenshot("photo-view-cropped")
        self.keys("F6")
        base.wait_for(lambda: os.path.exists(photo + ".orig"), "the cropped photo saved")
        size = subprocess.run(["identify", "-format", "%w %h", photo], capture_output=True,
                              text=True, check=True).stdout.split()
        width, height = int(size[0]), int(size[1])
        # 40 screen pixels are 40 / s photo pixels.
        self.assertLessEqual(abs(width - (d - 40 / s)), 2, (width, s))
        self.assertLessEqual(abs(width * 5 - height * 7), 7, (width, height))
        self.quit(window)


def load_tests(loader, tests, pattern):
    names = sorted(n for n in PhotoViewSession.__dict__ if n.startswith("test_"))
    return unittest.TestSuite(PhotoViewSession(name) for name in names)


if __name__ == "__main__":
    unittest.main()
