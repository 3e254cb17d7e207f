#!/usr/bin/env python3
"""End-to-end runs of video clips in the desktop program under Xvfb, which has no sound device.

A phone's folder of photos, clips and a Live Photo pair is imported at the start; the clips
are found by `kestrova-cli list`, shown in the single-photo view, played with Space (the
picture moves) and paused (it holds still), in the view and in full screen; a rating given
in the view is
written into the clip's sidecar when the view moves on, where exiftool reads it; a copy run
carries the clip and its sidecar, the clip unchanged. Every tool is required.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as base  # noqa: E402

CLIPS = os.path.join(base.BUILD, "tests", "clips")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class ClipSession(base.DesktopSession):
    def setUp(self):
        base.require("exiftool")
        super().setUp()
        for clip, name in (("moving.mp4", "VID_0001.mp4"), ("portrait.mov", "IMG_0003.MOV"),
                           ("IMG_0042.JPG", "IMG_0042.JPG"), ("IMG_0042.MOV", "IMG_0042.MOV"),
                           ("truncated.mp4", "VID_0009.mp4")):
            shutil.copy(os.path.join(CLIPS, clip), os.path.join(self.pictures, name))
        # Files without a recording date are dated by the file: days apart, so that the
        # strip's order and the list's are one.
        for day, name in enumerate(("VID_0001.mp4", "IMG_0042.JPG", "VID_0009.mp4")):
            stamp = time.mktime((2020, 1, 10 + day, 12, 0, 0, 0, 0, -1))
            os.utime(os.path.join(self.pictures, name), (stamp, stamp))

    def moving(self, timeout=30.0):
        """Waits until the screen has shown five different pictures: a clip plays. A player
        that only takes the still's place, or stands, shows three at most (the still, the
        player's first frame, its controls); the looks need not each see a new frame, which
        a busy machine may draw fewer of."""
        deadline = time.monotonic() + timeout
        seen = set()
        while time.monotonic() < deadline:
            shot = self.grab()
            if shot is not None:
                seen.add(hashlib.sha256(shot).digest())
            if len(seen) >= 5:
                return True
            time.sleep(0.15)
        raise AssertionError(f"the picture did not move within {timeout:.0f} s "
                             f"({len(seen)} different pictures)")

    def press(self, key):
        self.xdotool("key", "--clearmodifiers", key)

    def go_to(self, window, path):
        """Makes the item at `path` current: Home, then Right as often as the strip's order
        (by date, as `list` prints it) says."""
        rows = self.listing()
        index = [r["path"] for r in rows].index(path)
        self.xdotool("windowfocus", "--sync", window)
        self.keys("Home", *(["Right"] * index))
        self.settle()

    def test_clips_play_in_the_view_and_full_screen_and_carry_their_sidecar(self):
        window = self.start()
        expected = len(base.PHOTOS) + 4  # the Live Photo's clip is no item of its own
        base.wait_for(lambda: len(self.listing()) == expected, "the start-up import")
        paths = [r["path"] for r in self.listing()]
        self.assertNotIn(os.path.join(self.pictures, "IMG_0042.MOV"), paths)
        clip = os.path.join(self.pictures, "VID_0001.mp4")
        before = digest(clip)

        self.go_to(window, clip)
        self.screenshot("clip-still")
        # Space plays it in place: the picture moves, on a machine without sound. (No wait
        # for a still screen after this key: the clip may start moving before it holds.)
        self.press("space")
        self.moving()
        self.screenshot("clip-playing")
        # Space again pauses it: the picture holds, long before the clip could have ended.
        self.press("space")
        self.settle(still=0.8, timeout=8.0)
        self.screenshot("clip-paused")

        # Full screen shows the paused clip; Space plays it on there, and again pauses it.
        self.keys("F11")
        self.screenshot("clip-full-screen-paused")
        self.press("space")
        self.moving()
        self.screenshot("clip-full-screen-playing")
        self.press("space")
        self.settle(still=0.8, timeout=8.0)
        self.keys("Escape")

        # A rating on the clip, written into its sidecar when the view moves on.
        self.keys("3", "Right")
        sidecar = clip + ".xmp"
        base.wait_for(lambda: os.path.exists(sidecar), "the clip's sidecar")
        rating = subprocess.run(["exiftool", "-s", "-s", "-s", "-XMP-xmp:Rating", sidecar],
                                capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(rating, "3")
        self.assertEqual(digest(clip), before, "the clip itself is never rewritten")

        # A copy carries the clip unchanged and its sidecar.
        clip_id = [r["id"] for r in self.listing() if r["path"] == clip][0]
        self.cli("flag", clip_id, "copy", "on")
        target = os.path.join(self.home, "copied")
        os.makedirs(target)
        self.cli("copy", "--to", target)
        self.assertEqual(sorted(os.listdir(target)), ["VID_0001.mp4", "VID_0001.mp4.xmp"])
        self.assertEqual(digest(os.path.join(target, "VID_0001.mp4")), before)

        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()


# The session's own tests run from their own file.
for name in dir(base.DesktopSession):
    if name.startswith("test_"):
        setattr(ClipSession, name, None)
del base.DesktopSession

if __name__ == "__main__":
    unittest.main()
