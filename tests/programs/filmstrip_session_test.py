#!/usr/bin/env python3
"""End-to-end runs of the filmstrip in the desktop program, in a real X server.

The strip is moved by keys, by a click on a cell and by the position bars; after each move
a rating key marks the photo under the lens, and `kestrova-cli` tells which photo that
was. A screenshot of the strip is checked for the strip's own colours.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as desktop  # noqa: E402

# The strip's geometry: cells 151 pixels apart, 156 high at the window's bottom.
PITCH = 151
STRIP_HEIGHT = 156


def visible_cells(width):
    n = 1
    while n * PITCH < width - 6:
        n += 2
    return n


def area_left(k, n, width):
    return k * PITCH - (n * PITCH + 6 - width) // 2 + 6


class FilmstripSession(desktop.DesktopSession):
    """Runs only its own tests; the session's set-up and tools come from DesktopSession."""

    def strip_origin(self, window):
        x, y, width, height = self.geometry(window)
        return x, y + height - STRIP_HEIGHT, width

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", "1")
        self.settle()

    def rated(self, rating):
        return wait_for_rating(self, rating)

    def test_moves_by_keys_cells_and_bars(self):
        window = self.start()
        desktop.wait_for(lambda: len(self.listing()) == len(desktop.PHOTOS), "the start-up import")
        left, top, width = self.strip_origin(window)
        n = visible_cells(width)
        centre = area_left(n // 2, n, width)

        # Home: the first photo; two steps right by keys. Each rating key follows its move
        # at once: it must reach the photo moved to, not the one left.
        self.screenshot("filmstrip-start")
        self.keys("Home", "1")
        first = self.rated("1")
        self.keys("Right", "Right", "2")
        second = self.rated("2")
        # A click on the cell left of the centre moves back one photo.
        self.click(left + centre - PITCH + 70, top + 1 + 50)
        self.keys("3")
        third = self.rated("3")
        # The right bar's cap: the last photo. With photo 1 of 0..5 current the position is
        # 20 percent, and the cap sits where the right track ends.
        bar_left = left + centre + 149
        w = width - (centre + 149) - 12
        self.click(bar_left + w - w * 20 // 100 + 6, top + 129 + 13)
        self.keys("4")
        fourth = self.rated("4")

        shot = self.screenshot("filmstrip")
        orders = {}
        for order in ("roll", "date"):
            ids = [row["id"] for row in self.listing("--sort", order)]
            orders[order] = [ids.index(photo) for photo in (first, second, third, fourth)]
        last = len(desktop.PHOTOS) - 1
        self.assertIn([0, 2, 1, last], orders.values(), orders)

        # The strip's top edge rows and bottom rows beside the lens, and the background past
        # the last photo.
        beside = left + centre - PITCH + 20
        self.assertEqual(self.pixel(shot, beside, top + 1), "srgb(222,222,222)")
        self.assertEqual(self.pixel(shot, beside, top + 1 + 2), "srgb(205,205,205)")
        self.assertEqual(self.pixel(shot, beside, top + 1 + 126), "srgb(60,60,60)")
        if n >= 3:
            past = left + area_left(n // 2 + 1, n, width) + 70
            self.assertEqual(self.pixel(shot, past, top + 1 + 60), "srgb(161,163,165)")
        # The box and band of the photo under the lens.
        self.assertEqual(self.pixel(shot, left + centre, top + 1 + 3), "srgb(186,188,190)")
        self.assertEqual(self.pixel(shot, left + centre + 1, top + 1 + 118), "srgb(186,188,190)")


def wait_for_rating(session, rating):
    rows = desktop.wait_for(lambda: [r for r in session.listing() if r["rating"] == rating],
                            f"a photo rated {rating}")
    session.assertEqual(len(rows), 1, rows)
    return rows[0]["id"]


# The session's own tests run from their own file.
for name in dir(desktop.DesktopSession):
    if name.startswith("test_"):
        setattr(FilmstripSession, name, None)
del desktop.DesktopSession

if __name__ == "__main__":
    unittest.main()
