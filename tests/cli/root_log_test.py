#!/usr/bin/env python3
"""Root's update log, which nobody else can plant: orvik-update-sim run as
root with /log in a tree of folders under a fresh temporary folder, one row
per folder and file; then the same rows with /record, whose file follows
the log's rules. Needs root (CI runs as root); exits 77, which CTest counts
as skipped, otherwise.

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
NOBODY = 65534
LATEST = "Downloading via command line\nOrvik2 at latest version\n"
failures = []


def expect(what, expected, actual):
    if expected != actual:
        failures.append(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def folder(tree, name, mode, gid=0):
    path = os.path.join(tree, name)
    os.mkdir(path)
    os.chown(path, 0, gid)
    os.chmod(path, mode)
    return path


def plant(tree):
    """The tree of one pass; (scenario, path, whether it opens, why it does not) per row."""
    root_only = folder(tree, "root-only", 0o755)
    group = folder(tree, "group", 0o775, gid=NOBODY)  # root:syslog 0775, as /var/log on Ubuntu
    sticky = folder(tree, "sticky", 0o1777)            # as /tmp
    anyone = folder(tree, "open", 0o777)               # anyone may rename and plant
    target = os.path.join(tree, "planted-target")      # a link's target, never to be created

    os.symlink(target, os.path.join(sticky, "dangling.log"))
    os.symlink(target, os.path.join(root_only, "link.log"))
    with open(os.path.join(sticky, "theirs.log"), "w", encoding="ascii"):
        pass
    os.chown(os.path.join(sticky, "theirs.log"), NOBODY, NOBODY)
    with open(os.path.join(sticky, "roots.log"), "w", encoding="ascii"):
        pass
    return target, [
        ("a new log in a folder only root may write to", os.path.join(root_only, "new.log"), True,
         None),
        ("a new log in a folder a group may write to", os.path.join(group, "new.log"), True, None),
        ("a new log in a sticky folder, created by root", os.path.join(sticky, "new.log"), True,
         None),
        ("root's own log in a sticky folder", os.path.join(sticky, "roots.log"), True, None),
        ("a dangling link planted in a sticky folder", os.path.join(sticky, "dangling.log"), False,
         "a symbolic link, which root does not follow"),
        ("a link in root's own folder", os.path.join(root_only, "link.log"), False,
         "a symbolic link, which root does not follow"),
        ("another user's file in a sticky folder", os.path.join(sticky, "theirs.log"), False,
         "not root's file, in a folder others can write to"),
        ("a folder every user may write to, not sticky", os.path.join(anyone, "new.log"), False,
         "the folder is writable by every user and not sticky"),
        ("a folder that does not exist", os.path.join(tree, "none", "x.log"), False,
         "No such file or directory"),
    ]


# (option, what it says when the file does not open, and where, the end of
# what it writes)
PASSES = [
    ("/log", "Could not open log file {}\n", "stdout", " : Orvik2 at latest version\r\n"),
    ("/record", "Could not open record file {}\n", "stderr", '"status": 0}\n'),
]
rows = 0
for option, refused, where, ending in PASSES:
    TREE = tempfile.mkdtemp(prefix="orvik-root-log-")
    TARGET, ROWS = plant(TREE)
    for scenario, path, opens, why in ROWS:
        scenario = f"{option}: {scenario}"
        done = subprocess.run(
            [SIM, "--sim-virtual-time", "--sim-device=A:0205", "/s", option, path],
            capture_output=True, text=True, timeout=60, check=False)
        expect(f"{scenario}: status", 0, done.returncode)
        if opens:
            expect(f"{scenario}: stdout", LATEST, done.stdout)
            expect(f"{scenario}: stderr", "", done.stderr)
            st = os.lstat(path)
            expect(f"{scenario}: a file of root's", (True, 0),
                   (stat.S_ISREG(st.st_mode), st.st_uid))
            with open(path, encoding="ascii", newline="") as log:
                expect(f"{scenario}: what it wrote last", True, log.read().endswith(ending))
        elif where == "stdout":
            expect(f"{scenario}: stdout", refused.format(path) + LATEST, done.stdout)
            expect(f"{scenario}: stderr", why + "\n", done.stderr)
        else:
            expect(f"{scenario}: stdout", LATEST, done.stdout)
            expect(f"{scenario}: stderr", refused.format(path) + why + "\n", done.stderr)
        expect(f"{scenario}: the link's target", False, os.path.lexists(TARGET))
        rows += 1
    expect(f"{option}: another user's file", 0,
           os.path.getsize(os.path.join(TREE, "sticky", "theirs.log")))
    shutil.rmtree(TREE)

for failure in failures:
    print("FAIL:", failure)
print(f"{rows} files, {len(failures)} failures")
sys.exit(1 if failures else 0)
