"""A real browser (the system's headless Chromium driven by tests/browser):
it logs in through the default template's login dialog and uploads a file
through the folder page's upload form; the file must arrive on disk intact."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from test_uploads import account, ini_text, write_tree
from zofharness import ZofTestCase, tool

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER_DIR = os.path.join(os.path.dirname(HERE), "browser")
CHROMIUM = "/usr/bin/chromium"


def require_driver():
    """Fails unless the browser driver can run (scripts/setup.sh browser
    installs node, chromium and the driver's modules)."""
    tool("node")
    tool("chromium")
    if not os.path.isdir(os.path.join(DRIVER_DIR, "node_modules", "playwright-core")):
        raise AssertionError("playwright-core is not installed in tests/browser (run scripts/setup.sh browser)")


class TestBrowserLoginUpload(ZofTestCase):
    def setUp(self):
        super().setUp()
        require_driver()
        self.data = tempfile.mkdtemp(prefix="zof-browser-")
        self.addCleanup(shutil.rmtree, self.data, True)
        self.mine = os.path.join(self.data, "mine")
        os.makedirs(self.mine)
        with open(os.path.join(self.mine, "already.txt"), "w") as f:
            f.write("there before")
        self.tree = os.path.join(self.data, "tree.vfs")
        write_tree(self.tree, {"mine": {"path": self.mine, "access": ["carol"], "upload": ["carol"]}})

    def run_driver(self, z, user, pwd, upload, search=None):
        cmd = ["node", os.path.join(DRIVER_DIR, "loginUpload.js"),
               "http://127.0.0.1:%d/mine/" % z.port, user, pwd, upload, CHROMIUM]
        if search is not None:
            cmd.append(search)
        r = subprocess.run(cmd, capture_output=True, timeout=120, cwd=DRIVER_DIR)
        lines = r.stdout.decode("utf-8", "replace").strip().splitlines()
        report = json.loads(lines[-1]) if lines else {}
        return r.returncode, report, r.stderr.decode("utf-8", "replace")[-3000:]

    def test_login_dialog_then_upload_form(self):
        z = self.start_zof(self.tree, ini=ini_text(account("carol", "s3cret é")))
        z.wait_port()
        src_dir = os.path.join(self.data, "src")
        os.makedirs(src_dir)
        upload = os.path.join(src_dir, "from browser é.bin")
        payload = os.urandom(150 * 1024)
        with open(upload, "wb") as f:
            f.write(payload)
        rc, report, err = self.run_driver(z, "carol", "s3cret é", upload)
        self.assertEqual(rc, 0, (report, err))
        self.assertEqual(report["statuses"], [403])
        self.assertEqual(report["steps"], ["login dialog", "logged in", "uploaded", "listed"], report)
        self.assertEqual(report["user"], "carol")
        stored = os.path.join(self.mine, "from browser é.bin")
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), payload)
        # The results page notes who uploaded it, as the file's comment.
        self.assertEqual(sorted(os.listdir(self.mine)), ["already.txt", "descript.ion", "from browser é.bin"])
        with open(os.path.join(self.mine, "descript.ion"), encoding="utf-8") as f:
            self.assertIn("from browser é.bin", f.read())
        status, _, page = z.get("/mine/", headers={"Authorization": "Basic Y2Fyb2w6czNjcmV0IMOp"})
        self.assertEqual(status, 200)
        self.assertIn("uploaded by carol", page.decode())
        # The page reported the upload as done, with no error.
        self.assertTrue(any("from browser" in a and "OK" in a for a in report["alerts"]), report["alerts"])

    def test_odd_names_and_texts_come_back_as_they_were(self):
        # A template laid over the default one words a refusal with a
        # backslash and quotes, as a translation may.
        tpl = os.path.join(self.data, "strings.tpl")
        with open(tpl, "w", newline="") as f:
            f.write('[api level]\r\n2\r\n\r\n[+special:strings]\r\n'
                    'File name or extension forbidden.=Refused: "no" \\ here\r\n')
        z = self.start_zof(self.tree, ini=ini_text(account("carol", "pw"), tpl_file=tpl))
        z.wait_port()
        src_dir = os.path.join(self.data, "odd")
        os.makedirs(src_dir)
        stored = ["Tom & Jerry's.txt", "%ip%%host%.txt", "{.break.} %user% 1.txt"]
        for n in stored + ["bad:name.txt"]:
            with open(os.path.join(src_dir, n), "w") as f:
                f.write(n)
        rc, report, err = self.run_driver(z, "carol", "pw", src_dir, search="{.x|y")
        self.assertEqual(rc, 0, (report, err))
        self.assertEqual(report["steps"], ["login dialog", "logged in", "uploaded", "listed", "searched"], report)
        # The upload results were read as JSON: every name as sent, the
        # refusal with its reason.
        self.assertEqual(sorted(report["alerts"][-1].split("\n")),
                         sorted([n + ": OK" for n in stored] + ['bad:name.txt: Refused: "no" \\ here']))
        self.assertEqual(sorted(os.listdir(self.mine)), sorted(["already.txt", "descript.ion"] + stored))
        # Each stored file is listed under its name, with who uploaded it.
        rows = {r["name"]: r["comment"] for r in report["rows"]}
        for n in stored:
            self.assertEqual(rows.get(n), "uploaded by carol", (n, report["rows"]))
        # The search box shows what was searched.
        self.assertEqual(report["searchValue"], "{.x|y")

    def test_wrong_password_uploads_nothing(self):
        z = self.start_zof(self.tree, ini=ini_text(account("carol", "right")))
        z.wait_port()
        upload = os.path.join(self.data, "nope.txt")
        with open(upload, "w") as f:
            f.write("nope")
        rc, report, err = self.run_driver(z, "carol", "wrong", upload)
        self.assertNotEqual(rc, 0, report)
        self.assertIn("bad password", report["alerts"], (report, err))
        self.assertEqual(os.listdir(self.mine), ["already.txt"])


if __name__ == "__main__":
    unittest.main()
