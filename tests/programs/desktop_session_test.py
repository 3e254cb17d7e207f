#!/usr/bin/env python3
"""End-to-end runs of the desktop program in a real X server.

Each test starts Xvfb, runs the built `kestrova` on a private home folder whose pictures
folder holds corpus photos, drives it with xdotool as a user would, and checks the effects
from outside: the catalog through `kestrova-cli`, the screen through screenshots.
Every tool is required: a missing one fails the test.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ["KESTROVA_BINARY_DIR"]
SOURCE = os.environ["KESTROVA_SOURCE_DIR"]
KESTROVA = os.path.join(BUILD, "src", "main", "kestrova")
CLI = os.path.join(BUILD, "src", "cli", "kestrova-cli")
CORPUS = os.path.join(SOURCE, "tests", "data", "corpus", "jpeg")
SHOTS = os.environ.get("KESTROVA_SCREENSHOT_DIR", os.path.join(BUILD, "screenshots"))

# Photos that decode cleanly and carry different dates, so the strip has several groups.
PHOTOS = [
    "digikam-Martian_face_viking.jpg",
    "digikam-nikon-d90-grey-progressive.jpg",
    "exifsamples-Canon_40D.jpg",
    "exifsamples-Nikon_D70.jpg",
    "exifsamples-samsung-SM-G930F.jpg",
    "exiv2-FurnaceCreekInn.jpg",
]
MORE_PHOTOS = ["exiv2-Reagan.jpg", "exiftool-Google.jpg"]


def require(tool):
    path = shutil.which(tool)
    if path is None:
        raise AssertionError(f"{tool} is not installed (scripts/install-deps installs it)")
    return path


def wait_for(condition, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(0.1)


class XServer:
    def __init__(self, width=1280, height=800):
        require("Xvfb")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise AssertionError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class DesktopSession(unittest.TestCase):
    def setUp(self):
        for tool in ("xdotool", "import", "convert", "xwd"):
            require(tool)
        self.home = tempfile.mkdtemp(prefix="kestrova-desktop-")
        self.pictures = os.path.join(self.home, "Pictures")
        os.makedirs(self.pictures)
        for name in PHOTOS:
            shutil.copy(os.path.join(CORPUS, name), self.pictures)
        self.x = XServer()
        self.env = dict(os.environ)
        for key in ("KESTROVA_HOME", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KESTROVA_ACTIVE_DISK"):
            self.env.pop(key, None)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_PICTURES_DIR": self.pictures,
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "DISPLAY": self.x.display,
            "QT_SCALE_FACTOR": "1",
            "LC_ALL": "C.UTF-8",
        })
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        # The first start would otherwise greet the user with the folder tip.
        self.cli("pref", "DontShowAddFolderTip", "1")
        self.program = None
        self.addCleanup(self.tear_down)

    def tear_down(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.x.close()
        shutil.rmtree(self.home, ignore_errors=True)

    # --- tools ---------------------------------------------------------------------------

    def cli(self, *args):
        result = subprocess.run([CLI, *args], env=self.env, capture_output=True, text=True,
                                timeout=120)
        if result.returncode != 0:
            raise AssertionError(f"kestrova-cli {' '.join(args)} failed: {result.stderr}")
        return result.stdout

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout.strip()

    def launch(self, command):
        # Its messages go to a file: a pipe nobody reads could fill up and stop the program.
        self.errors = os.path.join(self.home, "kestrova.err")
        with open(self.errors, "ab") as errors:
            self.program = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                            stderr=errors)

    def error_text(self):
        with open(self.errors, errors="replace") as errors:
            return errors.read()[-12000:]

    def assert_ends_well(self, timeout=60):
        code = self.program.wait(timeout=timeout)
        self.assertEqual(code, 0, f"kestrova ended with {code}:\n{self.error_text()}")

    def start(self, *args):
        self.launch([KESTROVA, *args])
        window = wait_for(lambda: self.main_window(), "the main window", timeout=90)
        self.xdotool("windowfocus", "--sync", window)
        return window

    def main_window(self):
        if self.program is not None and self.program.poll() is not None:
            raise AssertionError(f"kestrova ended early with {self.program.returncode}:\n"
                                 f"{self.error_text()}")
        found = self.windows()
        return found[0] if found else None

    def windows(self):
        return self.xdotool("search", "--onlyvisible", "--name", "^Kestrova$").split()

    def geometry(self, window):
        values = dict(line.split("=") for line in
                      self.xdotool("getwindowgeometry", "--shell", window).splitlines())
        return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def keys(self, *names):
        for name in names:
            self.xdotool("key", "--clearmodifiers", name)
            self.settle()

    def grab(self):
        # A window mapped or unmapped while xwd reads the screen makes it fail: that grab
        # counts as a change.
        result = subprocess.run(["xwd", "-root", "-silent", "-display", self.x.display],
                                capture_output=True, timeout=30)
        return result.stdout if result.returncode == 0 else None

    def settle(self, still=0.3, timeout=30.0):
        """Waits until the screen has held still for `still` seconds: the program has handled
        the input sent to it and drawn what follows (a strip's move, a decoded picture)."""
        deadline = time.monotonic() + timeout
        last = self.grab()
        since = time.monotonic()
        while True:
            shot = self.grab()
            now = time.monotonic()
            if shot is None or shot != last:
                last, since = shot, now
            elif now - since >= still:
                return
            if now > deadline:
                raise AssertionError(f"the screen still changed after {timeout:.0f} s")

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name + ".png")
        subprocess.run(["import", "-display", self.x.display, "-window", "root", path],
                       check=True, timeout=30)
        return path

    def pixel(self, path, x, y):
        text = subprocess.run(["convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                              capture_output=True, text=True, check=True).stdout
        return text.strip()

    def listing(self, *args):
        rows = []
        for line in self.cli("list", *args).splitlines():
            fields = line.split("\t")
            rows.append({"id": fields[0], "path": fields[1], "rating": fields[2]})
        return rows

    # --- tests ---------------------------------------------------------------------------

    def test_keys_rate_mark_and_close(self):
        window = self.start()
        wait_for(lambda: len(self.listing()) == len(PHOTOS), "the start-up import")
        self.screenshot("main-window")
        self.keys("Right", "3")
        rated = wait_for(lambda: [r for r in self.listing() if r["rating"] == "3"],
                         "rating 3 stored")
        self.assertEqual(len(rated), 1)
        self.keys("ctrl+p")
        printed = wait_for(lambda: self.listing("--set", "print"), "a photo in the Print tab")
        self.assertEqual([r["id"] for r in printed], [rated[0]["id"]])
        self.keys("F11")
        self.screenshot("full-screen")
        self.keys("Escape")
        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()

    def test_folder_tip_kept_away_when_left_with_escape(self):
        self.cli("pref", "DontShowAddFolderTip", "0")
        main = self.start()
        tip = wait_for(lambda: [w for w in self.windows() if w != main], "the adding-folders tip")[0]
        x, y, width, height = self.geometry(tip)
        shot = self.screenshot("adding-folders-tip")
        # The tip's white text sits on RGB(161, 163, 165).
        self.assertEqual(self.pixel(shot, x + 3, y + height // 2), "srgb(161,163,165)")
        self.xdotool("windowfocus", "--sync", tip)
        self.keys("space", "Escape")
        wait_for(lambda: tip not in self.windows(), "the tip closed")
        self.assertEqual(self.cli("pref", "DontShowAddFolderTip").strip(), "1")

    def test_damaged_catalog_ends_the_start_and_stays_as_it_was(self):
        data = os.path.join(self.env["XDG_DATA_HOME"], "Kestrova")
        catalog = os.path.join(data, "tarnwell.db")
        os.makedirs(data, exist_ok=True)
        damaged = b"this is not a catalog " * 500
        with open(catalog, "wb") as out:
            out.write(damaged)
        self.launch([KESTROVA])
        message = wait_for(lambda: self.windows(), "the message about the catalog", timeout=60)
        self.screenshot("damaged-catalog")
        self.xdotool("windowfocus", "--sync", message[0])
        self.keys("Return")
        self.program.wait(timeout=30)
        self.assertNotEqual(self.program.returncode, 0)
        with open(catalog, "rb") as read_back:
            self.assertEqual(read_back.read(), damaged)

    def info(self, photo):
        fields = {}
        for line in self.cli("info", photo).splitlines():
            if "\t" in line:
                name, value = line.split("\t", 1)
                fields[name] = value
        return fields

    def click(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")
        self.settle()

    def test_card_and_filter_bar_by_keyboard_and_mouse(self):
        self.start()
        wait_for(lambda: len(self.listing()) == len(PHOTOS), "the start-up import")
        canon = os.path.join(self.pictures, "exifsamples-Canon_40D.jpg")
        # The filter bar's Find box (the card's column, second row): one photo's name.
        self.click(160, 49)
        self.xdotool("type", "--delay", "30", "Canon_40D")
        self.keys("Return")
        self.screenshot("found")
        # The second star of the card's Rating row.
        self.click(97, 162)
        wait_for(lambda: self.info(canon)["Rating"] == "2", "two stars stored")
        # Alt+C goes to the caption; Enter stores it.
        self.keys("alt+c")
        self.xdotool("type", "--delay", "30", "Harbour at dawn")
        self.keys("Return")
        wait_for(lambda: self.info(canon)["Caption"] == "Harbour at dawn", "the caption stored")
        self.screenshot("card-and-filter")
        others = [r for r in self.listing() if r["path"] != canon]
        self.assertTrue(all(r["rating"] == "0" for r in others), "only the found photo was rated")

    def test_a_choice_with_the_mouse_gives_the_keys_back_to_the_strip(self):
        self.start()
        wait_for(lambda: len(self.listing()) == len(PHOTOS), "the start-up import")
        # "Sort by" (the filter bar's fourth row) opens its list over itself, the current
        # entry ("Date") on the box and the other four below, 22 pixels apart.
        self.click(175, 106)
        highlight = "srgb(48,140,198)"
        wait_for(lambda: self.pixel(self.screenshot("sort-by-open"), 150, 107) == highlight,
                 "the Sort by list open")
        self.xdotool("mousemove", "100", "195")
        wait_for(lambda: self.pixel(self.screenshot("sort-by-title"), 150, 195) == highlight,
                 "\"Title\" under the pointer")
        self.click(100, 195)
        # End goes to the last photo by title, 3 rates it.
        self.keys("End", "3")
        last = self.listing("--sort", "title")[-1]
        wait_for(lambda: self.listing("--sort", "title")[-1]["rating"] == "3",
                 f"the last photo by title ({last['path']}) rated")
        self.screenshot("sort-by-chosen-then-end")
        self.assertEqual([r["path"] for r in self.listing() if r["rating"] != "0"],
                         [last["path"]])

    def test_a_read_only_photo_keeps_its_information_in_the_catalog(self):
        window = self.start()
        wait_for(lambda: len(self.listing()) == len(PHOTOS), "the start-up import")
        first = self.listing("--sort", "date")[0]["path"]
        os.chmod(first, 0o444)
        before = {}
        for name in os.listdir(self.pictures):
            with open(os.path.join(self.pictures, name), "rb") as f:
                before[name] = f.read()
        self.keys("End", "Home", "3", "alt+c")
        self.xdotool("type", "--delay", "30", "Locked away")
        self.keys("Return")
        self.screenshot("read-only-caption-typed")
        wait_for(lambda: self.info(first)["Caption"] == "Locked away", "the caption stored")
        self.assertEqual(self.info(first)["Rating"], "3")
        # F2 shows the title, which is the file's name: what is typed there stays there,
        # so Space does not move on and R does not turn a photo.
        self.keys("F2")
        self.xdotool("type", "--delay", "30", "R x R")
        self.screenshot("read-only-title-typed")
        self.keys("Return", "2")
        wait_for(lambda: self.info(first)["Rating"] == "2", "the keys back with the strip")
        self.keys("Right")
        self.xdotool("windowfocus", "--sync", window)
        self.keys("alt+F4")
        self.assert_ends_well()
        for name, data in before.items():
            with open(os.path.join(self.pictures, name), "rb") as f:
                self.assertEqual(f.read(), data, f"{name} was written")
        self.assertEqual(self.info(first)["Caption"], "Locked away")
        self.assertEqual(os.path.basename(first), os.path.basename(self.listing("--sort", "date")[0]["path"]))

    def test_starts_from_its_desktop_entry(self):
        prefix = os.path.join(self.home, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True, timeout=120)
        entry = os.path.join(prefix, "share", "applications", "kestrova.desktop")
        with open(entry) as text:
            execs = [line.split("=", 1)[1].split() for line in text
                     if line.startswith("Exec=")]
        self.assertEqual(len(execs), 1)
        trip = os.path.join(self.home, "Trip")
        os.makedirs(trip)
        for name in MORE_PHOTOS:
            shutil.copy(os.path.join(CORPUS, name), trip)
        # The menu starts the program by name from PATH, a folder in place of %F.
        command = [trip if word == "%F" else word for word in execs[0]]
        self.env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + self.env["PATH"]
        self.launch(command)
        wait_for(lambda: self.main_window(), "the main window", timeout=90)
        wait_for(lambda: len(self.listing("--folder", trip)) == len(MORE_PHOTOS),
                 "the folder of the command line imported")
        wait_for(lambda: trip in self.cli("catalog"), "the folder chosen")

    def test_second_start_imports_into_the_first(self):
        self.start()
        wait_for(lambda: len(self.listing()) == len(PHOTOS), "the start-up import")
        other = os.path.join(self.home, "Trip")
        os.makedirs(other)
        for name in MORE_PHOTOS:
            shutil.copy(os.path.join(CORPUS, name), other)
        second = subprocess.run([KESTROVA, "/import:" + other], env=self.env,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: len(self.listing("--folder", other)) == len(MORE_PHOTOS),
                 "the handed-over folder imported")
        wait_for(lambda: other in self.cli("catalog"), "the folder chosen in the first")
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    unittest.main()
