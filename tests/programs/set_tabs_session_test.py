#!/usr/bin/env python3
"""End-to-end runs of the photo set tabs in the desktop program under Xvfb.

The Copy tab is filled with Ctrl+O and copied to a folder through the copy dialog, and the
Deleted tab is emptied into the freedesktop trash of the private home. The program's own
windows are driven with xdotool; the tab's buttons are found on a screenshot by the colour
of the button bar. Opening the copied folder goes through a stand-in `xdg-open` on the
PATH that notes its argument, so nothing outside the test's home is started.
"""

import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as base  # noqa: E402

# The set tabs' button bar (the program's idle-tab colour).
BAR = (0xC9, 0xD4, 0xE6)


class SetTabsSession(base.DesktopSession):
    def setUp(self):
        super().setUp()
        tools = os.path.join(self.home, "tools")
        os.makedirs(tools)
        self.opened = os.path.join(self.home, "opened.txt")
        opener = os.path.join(tools, "xdg-open")
        with open(opener, "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(opener, stat.S_IRWXU)
        # The mail program's compose window cannot run here: a stand-in xdg-email notes the
        # message it was handed, one argument a line.
        self.emailed = os.path.join(self.home, "emailed.txt")
        mailer = os.path.join(tools, "xdg-email")
        with open(mailer, "w") as script:
            script.write(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done > "{self.emailed}"\n')
        os.chmod(mailer, stat.S_IRWXU)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env["PATH"] = tools + os.pathsep + self.env.get("PATH", "")

    # --- helpers -------------------------------------------------------------------------

    def row_colours(self, shot, y, left, right):
        text = subprocess.run(
            ["convert", shot, "-crop", f"{right - left}x1+{left}+{y}", "+repage",
             "-depth", "8", "txt:-"], capture_output=True, text=True, check=True).stdout
        colours = []
        for line in text.splitlines()[1:]:
            start = line.index("(") + 1
            values = line[start:line.index(")")].split(",")
            colours.append(tuple(int(float(v)) for v in values[:3]))
        return colours

    def column_colours(self, shot, x, top, bottom):
        text = subprocess.run(
            ["convert", shot, "-crop", f"1x{bottom - top}+{x}+{top}", "+repage",
             "-depth", "8", "txt:-"], capture_output=True, text=True, check=True).stdout
        colours = []
        for line in text.splitlines()[1:]:
            start = line.index("(") + 1
            values = line[start:line.index(")")].split(",")
            colours.append(tuple(int(float(v)) for v in values[:3]))
        return colours

    def last_button(self, window, name):
        """The centre of the rightmost button on the shown tab's button bar."""
        x, y, width, height = self.geometry(window)
        shot = self.screenshot(name)
        column = self.column_colours(shot, x + 303, y, y + height)
        rows = [i for i, colour in enumerate(column) if colour == BAR]
        self.assertTrue(rows, "no button bar on the screen")
        # The bar is the lowest run of its colour (idle tabs at the top share it).
        bottom = rows[-1]
        top = bottom
        while top - 1 in rows:
            top -= 1
        middle = y + (top + bottom) // 2
        row = self.row_colours(shot, middle, x + 300, x + width)
        edge = max(i for i, colour in enumerate(row) if colour != BAR and i < len(row) - 4)
        return x + 300 + edge - 15, middle

    def click(self, point):
        self.xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
        self.settle()
        self.xdotool("click", "1")
        self.settle()

    def other_window(self, main, what):
        return base.wait_for(lambda: [w for w in self.windows() if w != main], what)[0]

    # --- tests ---------------------------------------------------------------------------

    def test_copy_tab_filled_with_ctrl_o_and_copied_to_a_folder(self):
        window = self.start()
        base.wait_for(lambda: len(self.listing()) == len(base.PHOTOS), "the start-up import")
        self.keys("ctrl+o", "Left", "ctrl+o", "Left", "ctrl+o")
        marked = base.wait_for(lambda: len(self.listing("--set", "copy")) == 3 and
                               self.listing("--set", "copy"), "three photos in the Copy tab")
        target = os.path.join(self.home, "Backup")
        os.makedirs(target)
        self.keys("F6", "F6", "F6")  # View, Print, Share, Organize
        point = self.last_button(window, "copy-tab")
        self.click(point)
        dialog = self.other_window(window, "the copy dialog")
        self.xdotool("windowfocus", "--sync", dialog)
        self.screenshot("copy-dialog")
        self.keys("ctrl+a")
        self.xdotool("type", "--delay", "20", target)
        self.settle()
        self.keys("Return")
        names = [os.path.basename(row["path"]) for row in marked]
        base.wait_for(lambda: all(os.path.exists(os.path.join(target, n)) for n in names),
                      "the copies in the target folder", timeout=60)
        base.wait_for(lambda: not self.listing("--set", "copy"), "the Copy tab emptied")
        base.wait_for(lambda: os.path.exists(self.opened), "the folder opened")
        with open(self.opened) as opened:
            self.assertIn(target, opened.read())
        for name in names:
            with open(os.path.join(target, name), "rb") as copy, \
                    open(os.path.join(self.pictures, name), "rb") as photo:
                self.assertEqual(copy.read(), photo.read())
        self.screenshot("copy-done")
        self.assertIsNone(self.program.poll())

    def test_email_tab_handed_to_the_mail_program(self):
        self.cli("pref", "DontShowEmailWarning", "1")
        window = self.start()
        base.wait_for(lambda: len(self.listing()) == len(base.PHOTOS), "the start-up import")
        self.keys("ctrl+s", "Left", "ctrl+s")
        marked = base.wait_for(lambda: len(self.listing("--set", "email")) == 2 and
                               self.listing("--set", "email"), "two photos in the Email tab")
        self.keys("F6", "F6")  # View, Print, Share
        self.click(self.last_button(window, "email-tab"))
        base.wait_for(lambda: os.path.exists(self.emailed), "the message handed over", timeout=60)
        with open(self.emailed) as handed:
            arguments = handed.read().splitlines()
        attached = [arguments[i + 1] for i, a in enumerate(arguments) if a == "--attach"]
        self.assertEqual(len(attached), len(marked))
        for copy in attached:
            # Reduced copies for the message, never the photos themselves.
            self.assertNotIn(self.pictures, copy)
            size = subprocess.run(["identify", "-format", "%w %h", copy], capture_output=True,
                                  text=True, check=True).stdout.split()
            self.assertLessEqual(int(size[0]), 800)
            self.assertLessEqual(int(size[1]), 600)
        self.assertIsNone(self.program.poll())

    def test_deleted_tab_emptied_into_the_trash(self):
        window = self.start()
        base.wait_for(lambda: len(self.listing()) == len(base.PHOTOS), "the start-up import")
        self.keys("Delete")
        deleted = base.wait_for(lambda: self.listing("--set", "deleted"), "a deleted photo")
        path = deleted[0]["path"]
        name = os.path.basename(path)
        with open(path + ".orig", "wb") as original:
            original.write(b"kept for Revert to Original")
        self.keys("F6", "F6", "F6", "F6")  # ... Organize, Deleted
        point = self.last_button(window, "deleted-tab")
        self.click(point)
        question = self.other_window(window, "the Empty Trash question")
        self.xdotool("windowfocus", "--sync", question)
        self.screenshot("empty-trash-question")
        self.keys("Return")
        trash = os.path.join(self.env["XDG_DATA_HOME"], "Trash")
        base.wait_for(lambda: os.path.exists(os.path.join(trash, "files", name)),
                      "the photo in the trash")
        self.assertTrue(os.path.exists(os.path.join(trash, "files", name + ".orig")))
        for trashed in (name, name + ".orig"):
            with open(os.path.join(trash, "info", trashed + ".trashinfo")) as info:
                text = info.read()
            self.assertTrue(text.startswith("[Trash Info]\nPath="), text)
            self.assertIn("DeletionDate=", text)
        self.assertFalse(os.path.exists(path))
        base.wait_for(lambda: not self.listing("--set", "deleted"), "the rows deleted")
        self.assertEqual(len(self.listing("--set", "all")), len(base.PHOTOS) - 1)
        self.screenshot("trash-emptied")
        self.assertIsNone(self.program.poll())


def load_tests(loader, tests, pattern):
    # Only this file's runs; the general desktop runs have their own entry.
    suite = unittest.TestSuite()
    for name in sorted(vars(SetTabsSession)):
        if name.startswith("test_"):
            suite.addTest(SetTabsSession(name))
    return suite


if __name__ == "__main__":
    unittest.main()
