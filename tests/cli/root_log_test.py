#!/usr/bin/env python3
"""Root's update log, which nobody else can plant: orvik-update-sim run as
root with /log in a tree of folders under a fresh temporary folder, one row
per folder and file. Needs root (CI runs as root); exits 77, which CTest
counts as skipped, otherwise.

root_log_test.py SIMULATOR
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SKIPPED = 77
if os.geteuid() != 0:
    print("skipped: root's log rules need root (effective uid 0); run as root to test them")
    sys.exit(SKIPPED)

SIM = os.path.abspath(sys.argv[1])
TREE = tempfile.mkdtemp(prefix="orvik-root-log-")
NOBODY = 65534
LATEST = "Downloading via command line\nOrvik2 at latest version\n"
failures = []


def folder(name, mode, gid=0):
    path = os.path.join(TREE, name)
    os.mkdir(path)
    os.chown(path, 0, gid)
    os.chmod(path, mode)
    return path


def expect(what, expected, actual):
    if expected != actual:
        failures.append(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


ROOT_ONLY = folder("root-only", 0o755)
GROUP = folder("group", 0o775, gid=NOBODY)         # root:syslog 0775, as /var/log on Ubuntu
STICKY = folder("sticky", 0o1777)                   # as /tmp
OPEN = folder("open", 0o777)                        # anyone may rename and plant
TARGET = os.path.join(TREE, "planted-target")       # a link's target, never to be created

os.symlink(TARGET, os.path.join(STICKY, "dangling.log"))
os.symlink(TARGET, os.path.join(ROOT_ONLY, "link.log"))
with open(os.path.join(STICKY, "theirs.log"), "w", encoding="ascii"):
    pass
os.chown(os.path.join(STICKY, "theirs.log"), NOBODY, NOBODY)
with open(os.path.join(STICKY, "roots.log"), "w", encoding="ascii"):
    pass

# (scenario, log path, whether it opens, why it does not)
ROWS = [
    ("a new log in a folder only root may write to", os.path.join(ROOT_ONLY, "new.log"), True,
     None),
    ("a new log in a folder a group may write to", os.path.join(GROUP, "new.log"), True, None),
    ("a new log in a sticky folder, created by root", os.path.join(STICKY, "new.log"), True, None),
    ("root's own log in a sticky folder", os.path.join(STICKY, "roots.log"), True, None),
    ("a dangling link planted in a sticky folder", os.path.join(STICKY, "dangling.log"), False,
     "a symbolic link, which root does not follow"),
    ("a link in root's own folder", os.path.join(ROOT_ONLY, "link.log"), False,
     "a symbolic link, which root does not follow"),
    ("another user's file in a sticky folder", os.path.join(STICKY, "theirs.log"), False,
     "not root's file, in a folder others can write to"),
    ("a folder every user may write to, not sticky", os.path.join(OPEN, "new.log"), False,
     "the folder is writable by every user and not sticky"),
    ("a folder that does not exist", os.path.join(TREE, "none", "x.log"), False,
     "No such file or directory"),
]

for scenario, path, opens, why in ROWS:
    done = subprocess.run([SIM, "--sim-virtual-time", "--sim-device=A:0205", "/s", "/log", path],
                          capture_output=True, text=True, timeout=60, check=False)
    expect(f"{scenario}: status", 0, done.returncode)
    if opens:
        expect(f"{scenario}: stdout", LATEST, done.stdout)
        expect(f"{scenario}: stderr", "", done.stderr)
        st = os.lstat(path)
        expect(f"{scenario}: a file of root's", (True, 0), (stat.S_ISREG(st.st_mode), st.st_uid))
        with open(path, encoding="ascii", newline="") as log:
            expect(f"{scenario}: the entry", True,
                   log.read().endswith(" : Orvik2 at latest version\r\n"))
    else:
        expect(f"{scenario}: stdout", f"Could not open log file {path}\n" + LATEST, done.stdout)
        expect(f"{scenario}: stderr", why + "\n", done.stderr)
    expect(f"{scenario}: the link's target", False, os.path.lexists(TARGET))

expect("another user's file", 0, os.path.getsize(os.path.join(STICKY, "theirs.log")))

shutil.rmtree(TREE)
for failure in failures:
    print("FAIL:", failure)
print(f"{len(ROWS)} logs, {len(failures)} failures")
sys.exit(1 if failures else 0)
