#!/usr/bin/env python3
"""End-to-end runs of the Print tab's print and upload in the desktop program.

Each test starts Xvfb and the built `kestrova` on a private home (as desktop_session_test
does), puts photos into the Print tab with Ctrl+P, opens the print dialog or the login
from the Print tab's buttons, and checks the effects from outside: the pages of the PDF
that a real CUPS queue (a private cupsd with cups-pdf) wrote, counted with `pdfinfo`; the
uploads the reference print service (tools/print_service.py) recorded; the catalog and
the preferences through `kestrova-cli`. Every tool is required: a missing one fails.

The Print tab's buttons cannot be clicked by name from outside: the test clicks them at
their place in the tab's button bar, PRINT_BUTTON and UPLOAD_BUTTON below (offsets from the
main window's bottom-right corner), or where KESTROVA_PRINT_BUTTON_AT and
KESTROVA_UPLOAD_BUTTON_AT ("X,Y" from the window's top-left) say.
"""

import glob
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session_test as desktop  # noqa: E402

from desktop_session_test import CLI, SOURCE, require, wait_for  # noqa: E402

QUEUE = "KestrovaTestPDF"
# cups-pdf reads the configuration of the queue cups-pdf:/NAME from cups-pdf-NAME.conf in
# this folder (fixed when it was built).
CUPS_PDF_CONFIG_FOLDER = "/etc/cups"
# The Print tab is the second tab of the bar, after the single-photo view.
PRINT_TAB_INDEX = 1
# Offsets from the main window's bottom-right corner to the middle of the buttons.
PRINT_BUTTON = (-26, -173)
UPLOAD_BUTTON = (-272, -173)
CLEAR_ALL_BUTTON = (-591, -173)
# The middle of "Check for Updates" in the Information dialog.
CHECK_FOR_UPDATES = (70, 116)
USER = "anna"
PASSWORD = "pa55-word"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CupsQueue:
    """A private cupsd on 127.0.0.1 with one cups-pdf queue, the default printer.

    The queue's cups-pdf reads a configuration made for it alone, which sends its output,
    spool and log into the queue's temporary folder instead of the machine's shared
    anonymous spool; close() removes it.
    """

    def __init__(self):
        if os.geteuid() != 0:
            raise AssertionError("cupsd needs root to run its backends")
        for path in ("/usr/sbin/cupsd", "/usr/lib/cups/backend/cups-pdf"):
            if not os.access(path, os.X_OK):
                raise AssertionError(f"{path} is not installed (scripts/install-deps installs it)")
        for tool in ("lpadmin", "lpstat", "pdfinfo", "pdftoppm"):
            require(tool)
        self.root = tempfile.mkdtemp(prefix="kestrova-cups-")
        os.chmod(self.root, 0o755)
        for folder in ("etc/ppd", "spool/tmp", "cache", "state", "log"):
            os.makedirs(os.path.join(self.root, folder))
        r = self.root
        with open(os.path.join(r, "etc/cups-files.conf"), "w") as f:
            f.write(f"ServerRoot {r}/etc\nRequestRoot {r}/spool\nTempDir {r}/spool/tmp\n"
                    f"CacheDir {r}/cache\nStateDir {r}/state\nErrorLog {r}/log/error_log\n"
                    f"AccessLog {r}/log/access_log\nPageLog {r}/log/page_log\n"
                    "SystemGroup root\nUser lp\nGroup lp\n")
        for dirpath, dirnames, filenames in os.walk(r):
            for name in dirnames + filenames:
                path = os.path.join(dirpath, name)
                os.chmod(path, os.stat(path).st_mode | 0o055)
        # A user the system does not know: cups-pdf writes into its anonymous folder, here
        # the queue's own. Ghostscript runs as the anonymous user: the folder is open to all.
        name = f"kestrova-test-{os.getpid()}"
        self.env = {"CUPS_USER": name}
        self.pdf_folder = os.path.join(r, "pdf")
        os.makedirs(self.pdf_folder)
        os.chmod(self.pdf_folder, 0o1777)
        self.cups_pdf_config = os.path.join(CUPS_PDF_CONFIG_FOLDER, f"cups-pdf-{name}.conf")
        with open(self.cups_pdf_config, "w") as f:
            f.write(f"Out {self.pdf_folder}\nAnonDirName {self.pdf_folder}\n"
                    f"Spool {r}/cups-pdf-spool\nLog {r}/log\nLogType 3\nAnonUMask 0000\n")
        self.process = None
        try:
            for _ in range(5):
                if self.start():
                    break
            else:
                raise AssertionError("cupsd could not be started")
            self.run("lpadmin", "-p", QUEUE, "-v", f"cups-pdf:/{name}", "-E", "-m",
                     "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd")
            self.run("lpadmin", "-d", QUEUE)
        except BaseException:
            self.close()
            raise

    def start(self):
        port = free_port()
        with open(os.path.join(self.root, "etc/cupsd.conf"), "w") as f:
            f.write(f"Listen 127.0.0.1:{port}\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                    "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                    "  Allow 127.0.0.1\n</Location>\n<Policy default>\n  <Limit All>\n"
                    "    Order deny,allow\n  </Limit>\n</Policy>\n")
        self.process = subprocess.Popen(
            ["/usr/sbin/cupsd", "-f", "-c", os.path.join(self.root, "etc/cupsd.conf"),
             "-s", os.path.join(self.root, "etc/cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env["CUPS_SERVER"] = f"127.0.0.1:{port}"
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False  # the port was taken meanwhile
            if "is running" in self.run("lpstat", "-r", check=False):
                return True
            time.sleep(0.05)
        self.process.terminate()
        self.process.wait(timeout=10)
        return False

    def run(self, *args, check=True):
        result = subprocess.run(list(args), env={**os.environ, **self.env}, capture_output=True,
                                text=True, timeout=60)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(args)} failed: {result.stderr}")
        return result.stdout

    def new_pdf(self):
        """The PDF cups-pdf wrote into the queue's folder, once it is complete."""
        for path in sorted(glob.glob(os.path.join(self.pdf_folder, "*.pdf"))):
            info = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
            if info.returncode == 0 and "Pages:" in info.stdout:
                return path
        return None

    def close(self):
        if os.path.exists(self.cups_pdf_config):
            os.remove(self.cups_pdf_config)
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        shutil.rmtree(self.root, ignore_errors=True)


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    for line in info.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    raise AssertionError(f"pdfinfo gave no page count for {path}")


class PrintSession(desktop.DesktopSession):
    # --- steps ---------------------------------------------------------------------------

    def fill_print_tab(self, count):
        self.keys("Home")
        for i in range(count):
            self.keys("ctrl+p")
            if i + 1 < count:
                self.keys("Right")
        wait_for(lambda: len(self.listing("--set", "print")) == count,
                 f"{count} photos in the Print tab")

    def click_in(self, window, x, y):
        wx, wy, _, _ = self.geometry(window)
        # "mousemove --sync" waits for a motion, which never comes when the pointer is there.
        where = dict(part.split(":") for part in self.xdotool("getmouselocation").split()[:2])
        if (int(where["x"]), int(where["y"])) != (wx + x, wy + y):
            self.xdotool("mousemove", "--sync", str(wx + x), str(wy + y))
        self.xdotool("click", "1")
        self.settle()

    def choose_print_tab(self, window):
        _, _, width, _ = self.geometry(window)
        card = 300  # the card's column; the tab bar fills the rest, its tabs equally wide
        tabs = 5 if self.listing("--set", "deleted") else 4
        tab_width = (width - card) / tabs
        self.click_in(window, int(card + tab_width * (PRINT_TAB_INDEX + 0.5)), 17)

    def press_tab_button(self, window, offset, variable):
        given = os.environ.get(variable)
        if given:
            x, y = (int(v) for v in given.split(","))
        else:
            _, _, width, height = self.geometry(window)
            x, y = width + offset[0], height + offset[1]
        self.click_in(window, x, y)

    def other_window(self, main, what):
        return wait_for(lambda: [w for w in self.windows() if w != main], what, timeout=30)[0]

    def photo_near_left_edge(self, pdf):
        """Whether page 1 has picture 0.6 inch from the sheet's left edge, a quarter down.

        "2 per page" fills the printable width, where the 6-inch cells of "4x6 prints"
        (which also put 2 photos on a page) leave white: the same page count, told apart.
        """
        base = os.path.join(self.home, "page-one")
        subprocess.run(["pdftoppm", "-r", "20", "-f", "1", "-l", "1", "-png", "-singlefile", pdf,
                        base], check=True, timeout=60)
        height = int(subprocess.run(["convert", base + ".png", "-format", "%h", "info:"],
                                    capture_output=True, text=True, check=True).stdout)
        return any(self.pixel(base + ".png", 12, int(height * f)) != "srgb(255,255,255)"
                   for f in (0.2, 0.25, 0.3))

    # --- tests ---------------------------------------------------------------------------

    def test_print_two_per_page_on_a_cups_queue(self):
        cups = CupsQueue()
        self.addCleanup(cups.close)
        self.env.update(cups.env)
        main = self.start()
        wait_for(lambda: len(self.listing()) == len(desktop.PHOTOS), "the start-up import")
        self.fill_print_tab(3)
        self.choose_print_tab(main)
        self.press_tab_button(main, PRINT_BUTTON, "KESTROVA_PRINT_BUTTON_AT")
        dialog = self.other_window(main, "the print dialog (the Print tab's Print button)")
        self.xdotool("windowfocus", "--sync", dialog)
        # The layout list has the focus: four steps down is "2 per page".
        self.keys("Home", "Down", "Down", "Down", "Down")
        self.screenshot("print-dialog-two-per-page")
        self.keys("Return")
        pdf = wait_for(cups.new_pdf, "the PDF from cups-pdf", timeout=90)
        self.assertEqual(pdf_pages(pdf), 2, "3 photos, 2 per page")
        self.assertTrue(self.photo_near_left_edge(pdf), "the layout printed is \"2 per page\"")
        wait_for(lambda: dialog not in self.windows(), "the dialog closed")
        self.assertIsNone(self.program.poll())

    def start_service(self, *script):
        """The reference print service on a free port, both hosts pointed at it."""
        record = tempfile.mkdtemp(prefix="kestrova-prints-")
        self.addCleanup(shutil.rmtree, record, True)
        service = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tools", "print_service.py"), "--port", "0",
             "--record", record, "--account", f"{USER}:{PASSWORD}", *script],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (service.terminate(), service.wait(timeout=10),
                                 service.stdout.close()))
        first = service.stdout.readline().strip()
        self.assertTrue(first.startswith("port "), f"print_service.py said {first!r}")
        host = f"127.0.0.1:{first.split()[1]}"
        self.cli("pref", "PrintServiceHost", host)
        self.cli("pref", "UpdateHost", host)
        return service, record

    def requests(self, record, action):
        """How many requests of the service's log were answered with `action`."""
        try:
            with open(os.path.join(record, "log.tsv")) as log:
                return sum(1 for line in log if line.split("\t")[3] == action)
        except FileNotFoundError:
            return 0

    def log_in(self, main, screenshot=None, name_known=False):
        """Opens the login from the Upload button and logs in.

        The name field starts with the last name that logged in; empty, it has the focus.
        """
        self.press_tab_button(main, UPLOAD_BUTTON, "KESTROVA_UPLOAD_BUTTON_AT")
        login = self.other_window(main, "the login dialog (the Print tab's Upload button)")
        self.xdotool("windowfocus", "--sync", login)
        if screenshot:
            self.screenshot(screenshot)
        if not name_known:
            self.xdotool("type", "--delay", "30", USER)
            self.keys("Tab")
        self.xdotool("type", "--delay", "30", PASSWORD)
        self.keys("Return")

    def message_box(self, main, what):
        """The program's message box (a second window titled like the main one)."""
        return wait_for(lambda: [w for w in self.windows() if w != main], what, timeout=60)[0]

    def test_upload_album_to_the_print_service(self):
        _, record = self.start_service()
        main = self.start()
        wait_for(lambda: len(self.listing()) == len(desktop.PHOTOS), "the start-up import")
        self.fill_print_tab(2)
        self.choose_print_tab(main)
        self.log_in(main, "login-dialog")
        wait_for(lambda: not self.listing("--set", "print"), "the uploaded photos out of the tab",
                 timeout=90)
        uploads = glob.glob(os.path.join(record, "uploads", "*"))
        self.assertEqual(len(uploads), 2)
        self.assertEqual(self.cli("pref", "Login").strip(), USER)
        for dirpath, _, filenames in os.walk(self.home):
            for name in filenames:
                path = os.path.join(dirpath, name)
                with open(path, "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), f"the password in {path}")
        self.assertIsNone(self.program.poll())

    def progress_window(self):
        found = self.xdotool("search", "--onlyvisible", "--name", "Uploading photos").split()
        return found[0] if found else None

    def test_stop_and_escape_end_a_stalled_upload(self):
        # Both uploads stall after the service has read the whole photo.
        _, record = self.start_service("--script", "upload=stall,stall")
        main = self.start()
        wait_for(lambda: len(self.listing()) == len(desktop.PHOTOS), "the start-up import")
        self.fill_print_tab(2)
        self.choose_print_tab(main)
        for number, way in enumerate(("stop", "escape"), 1):
            self.log_in(main, name_known=number > 1)
            progress = wait_for(self.progress_window, "the upload's progress window")
            wait_for(lambda: self.requests(record, "stall") == number, "the stalled upload")
            self.screenshot(f"upload-stalled-before-{way}")
            if way == "stop":
                # The middle of "Stop Uploading", at (84, 161) and 140 x 24 in the window.
                self.click_in(progress, 154, 173)
            else:
                self.xdotool("windowfocus", "--sync", progress)
                self.keys("Escape")
            # Long before the upload's five-minute time-out.
            wait_for(lambda: self.progress_window() is None, f"the upload ended by {way}")
            self.assertEqual(self.windows(), [main], f"no failure message after {way}")
            self.assertEqual(len(self.listing("--set", "print")), 2, "the photos stay in the tab")
        # The main window takes keys again: the third photo goes into the tab.
        self.xdotool("windowfocus", "--sync", main)
        self.keys("End", "ctrl+p")
        self.screenshot("upload-after-stop")
        wait_for(lambda: len(self.listing("--set", "print")) == 3, "Ctrl+P after the stop")
        self.assertEqual(self.windows(), [main])
        self.assertIsNone(self.program.poll())

    def test_input_is_dropped_while_the_probe_and_the_login_wait(self):
        """The waits before the progress window: keys and clicks given meanwhile do nothing.

        The probe waits on a server whose queue of connections is full (its connect never
        stands), the login on one that read the request and never answers; the wait for the
        login ends when the service goes.
        """
        service, record = self.start_service("--script", "login=stall")
        main = self.start()
        wait_for(lambda: len(self.listing()) == len(desktop.PHOTOS), "the start-up import")
        self.fill_print_tab(1)
        before = self.listing("--set", "all")
        self.choose_print_tab(main)
        host = self.cli("pref", "PrintServiceHost").strip()
        with socket.socket() as full:
            full.bind(("127.0.0.1", 0))
            full.listen(0)
            queued = []
            # Fill the listener's queue until a connect no longer stands.
            while True:
                client = socket.socket()
                client.setblocking(False)
                client.connect_ex(full.getsockname())
                queued.append(client)
                if not select.select([], [client], [], 0.5)[1]:
                    break
            self.cli("pref", "PrintServiceHost", f"127.0.0.1:{full.getsockname()[1]}")
            self.press_tab_button(main, UPLOAD_BUTTON, "KESTROVA_UPLOAD_BUTTON_AT")
            self.drop_test_input(main, "probe")
            message = self.message_box(main, "the service cannot be reached")
            self.screenshot("upload-probe-failed")
            for client in queued:
                client.close()
        self.xdotool("windowfocus", "--sync", message)
        self.keys("Return")
        wait_for(lambda: message not in self.windows(), "the message closed")
        self.cli("pref", "PrintServiceHost", host)
        self.log_in(main)
        wait_for(lambda: self.requests(record, "stall") == 1, "the stalled login")
        self.drop_test_input(main, "login")
        service.terminate()
        service.wait(timeout=10)
        message = self.message_box(main, "the login failure")
        self.screenshot("upload-login-failed")
        self.xdotool("windowfocus", "--sync", message)
        self.keys("Return")
        wait_for(lambda: message not in self.windows(), "the message closed")
        self.assertEqual(self.listing("--set", "all"), before, "no key given during a wait acted")
        self.assertEqual(len(self.listing("--set", "print")), 1, "nor a click on Clear All")
        self.assertEqual(self.listing("--set", "email") + self.listing("--set", "deleted"), [])
        self.assertIsNone(self.program.poll())

    def test_update_check_from_the_information_dialog(self):
        update = os.path.join(self.home, "update.xml")
        with open(update, "w") as f:
            f.write("<Update><Version>9.0</Version><CurrentBuild>1.0</CurrentBuild><Message>"
                    "%1 has a new version.</Message><UpdateUrl>http://127.0.0.1:9/get"
                    "</UpdateUrl></Update>")
        self.start_service("--update-file", update)
        main = self.start()
        wait_for(lambda: len(self.listing()) == len(desktop.PHOTOS), "the start-up import")
        for attempt in ("answered", "stalled"):
            if attempt == "stalled":
                host = self.cli("pref", "UpdateHost").strip()
                urllib.request.urlopen(f"http://{host}/_control?update=stall,stall").read()
            self.keys("F1")
            information = self.other_window(main, "the Information dialog (F1)")
            self.screenshot(f"information-dialog-{attempt}")
            # "Check for Updates", right below Help.
            self.click_in(information, *CHECK_FOR_UPDATES)
            # The short wait's window (one line and Stop) shows first; the offer is taller.
            offer = wait_for(lambda: [w for w in self.windows() if w not in (main, information)
                                      and (attempt == "stalled" or self.geometry(w)[3] > 75)],
                             "the update's window")[0]
            self.screenshot(f"update-{attempt}")
            if attempt == "answered":
                # The new version is offered; closing the offer is "Remind me later".
                self.xdotool("windowfocus", "--sync", offer)
                self.keys("Escape")
                wait_for(lambda: self.cli("pref", "DeclinedUpdate").strip() == "9.0.1",
                         "the offer declined for now")
            else:
                # The wait for the stalled server, with Stop.
                _, _, width, height = self.geometry(offer)
                self.click_in(offer, width - 50, height - 22)
            wait_for(lambda: offer not in self.windows(), f"the {attempt} check's window closed")
            self.assertEqual(sorted(self.windows()), sorted([main, information]),
                             f"no message after the {attempt} check")
            self.xdotool("windowfocus", "--sync", information)
            self.keys("Escape")
            wait_for(lambda: information not in self.windows(), "the Information dialog closed")
        self.assertIsNone(self.program.poll())

    def drop_test_input(self, main, wait):
        """Rates, marks and clicks the Clear All button while a network wait runs."""
        self.xdotool("windowfocus", "--sync", main)
        self.screenshot(f"upload-{wait}-waiting")
        self.keys("3", "ctrl+s", "Delete")
        self.press_tab_button(main, CLEAR_ALL_BUTTON, "KESTROVA_CLEAR_ALL_BUTTON_AT")


def load_tests(loader, tests, pattern):
    # Only this file's own runs, not the desktop session's that the class inherits.
    suite = unittest.TestSuite()
    for name in sorted(vars(PrintSession)):
        if name.startswith("test_"):
            suite.addTest(PrintSession(name))
    return suite


if __name__ == "__main__":
    unittest.main()
