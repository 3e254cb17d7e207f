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
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as base  # noqa: E402


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class PhotoViewSession(base.DesktopSession):
    def setUp(self):
        base.require("jpegtran")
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
        # The view shows the first photo; give its decode a moment before the keys come.
        time.sleep(1.5)
        self.xdotool("windowfocus", "--sync", window)
        return window

    def quit(self, window):
        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assertEqual(self.program.wait(timeout=60), 0)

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
        self.assertEqual(read(photo), expected, photo)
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
        time.sleep(1.0)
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


def load_tests(loader, tests, pattern):
    names = sorted(n for n in PhotoViewSession.__dict__ if n.startswith("test_"))
    return unittest.TestSuite(PhotoViewSession(name) for name in names)


if __name__ == "__main__":
    unittest.main()
