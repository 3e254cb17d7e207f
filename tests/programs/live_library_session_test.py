#!/usr/bin/env python3
"""The desktop program keeps its library live: a photo copied into the pictures folder while
it runs is in the catalog and in the strip within 2 s, a renamed one keeps its number, and a
deleted one leaves the strip. Checked from outside with kestrova-cli and screenshots."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as desktop  # noqa: E402

# The strip's geometry (as filmstrip_session_test.py measures it): cells 151 pixels apart,
# 156 high at the window's bottom.
PITCH = 151
STRIP_HEIGHT = 156


def visible_cells(width):
    n = 1
    while n * PITCH < width - 6:
        n += 2
    return n


def area_left(k, n, width):
    return k * PITCH - (n * PITCH + 6 - width) // 2 + 6


class LiveLibrarySession(desktop.DesktopSession):
    """Runs only its own tests; the session's set-up and tools come from DesktopSession."""

    def red_thumbnail_under_lens(self, window):
        x, y, width, height = self.geometry(window)
        n = visible_cells(width)
        centre = x + area_left(n // 2, n, width)
        top = y + height - STRIP_HEIGHT + 1
        shot = self.screenshot("live-library-new-photo")
        red, green, blue = (int(v) for v in
                            self.pixel(shot, centre + 72, top + 3 + 55)[5:-1].split(","))
        return red > 200 and green < 60 and blue < 60

    def test_photos_written_while_running_join_the_library(self):
        window = self.start()
        desktop.wait_for(lambda: len(self.listing()) == len(desktop.PHOTOS), "the start-up import")
        # Written elsewhere first, then copied in as a user or a phone sync would.
        made = os.path.join(self.home, "red.jpg")
        subprocess.run(["convert", "-size", "280x210", "xc:#ff0000", "-quality", "95", made],
                       check=True, timeout=60)
        target = os.path.join(self.pictures, "new", "red.jpg")
        os.makedirs(os.path.dirname(target))
        shutil.copy(made, target)
        closed = time.monotonic()
        rows = desktop.wait_for(lambda: [r for r in self.listing() if r["path"] == target],
                                "the new photo in the catalog", timeout=2.0)
        self.assertLess(time.monotonic() - closed, 2.0)
        new_id = rows[0]["id"]
        # The strip has it: its last photo (newest by date and by roll) is the red one. The
        # strip is rebuilt a moment after the catalog changed, so End is pressed until then.
        self.xdotool("windowfocus", "--sync", window)

        def last_is_red():
            self.keys("End")
            return self.red_thumbnail_under_lens(window)
        desktop.wait_for(last_is_red, "the red photo under the lens", timeout=5.0)
        self.screenshot("live-library-strip")

        renamed = os.path.join(self.pictures, "new", "renamed.jpg")
        os.rename(target, renamed)
        desktop.wait_for(lambda: [r for r in self.listing() if r["path"] == renamed],
                         "the renamed photo")
        self.assertEqual([r["id"] for r in self.listing() if r["path"] == renamed], [new_id])
        self.assertEqual(len(self.listing()), len(desktop.PHOTOS) + 1)

        os.remove(renamed)
        desktop.wait_for(lambda: len(self.listing()) == len(desktop.PHOTOS), "the deleted photo gone")
        self.assertEqual(len(self.listing("--set", "all")), len(desktop.PHOTOS) + 1)
        self.keys("alt+F4")
        self.assert_ends_well()


# The session's own tests run from their own file.
for name in dir(desktop.DesktopSession):
    if name.startswith("test_"):
        setattr(LiveLibrarySession, name, None)
del desktop.DesktopSession

if __name__ == "__main__":
    unittest.main()
