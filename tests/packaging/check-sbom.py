#!/usr/bin/env python3
"""Checks the bill of materials beside each release file in dist/ against
the file itself and against this machine: an SPDX 2.3 document that names
the file (its name, version, licence and SHA-256), and
  for a .deb, every package its Depends names and every package that holds a
  library its ELF files need (objdump -p, NEEDED), each at the version
  dpkg-query gives;
  for the exe in the .msi and the .zip, the MinGW-w64 runtime, libgcc,
  libstdc++ and winpthreads at their packages' versions, linked in: the exe
  imports none of their DLLs (objdump -p), only the system DLLs the
  document lists.
  check-sbom.py DIST VERSION"""
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# How a release file holds the exe: packaging's own unpacking.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
from sbom import extract_exe  # noqa: E402

# The loader cache lists every library; a user's PATH may lack /sbin.
LDCONFIG = shutil.which("ldconfig") or "/sbin/ldconfig"
failures = []


def fail(text):
    print(f"FAIL: {text}")
    failures.append(text)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def dpkg_version(package):
    return run("dpkg-query", "-W", "-f=${Version}", package)


def dpkg_owner(path):
    """The package of a file, asked by each name a merged /usr gives it."""
    for name in dict.fromkeys([path, os.path.realpath(path)]):
        for candidate in (name, name.removeprefix("/usr"), "/usr" + name):
            result = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
            if result.returncode == 0:
                return result.stdout.split(":")[0]
    return None


def soname_path(soname):
    for line in run(LDCONFIG, "-p").splitlines():
        match = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if match and match.group(1) == soname and "x86-64" in match.group(2):
            return match.group(3)
    return None


def check_document(path, document, version):
    name = os.path.basename(path)
    what = f"{name}.spdx.json"
    if document.get("spdxVersion") != "SPDX-2.3" or document.get("dataLicense") != "CC0-1.0":
        fail(f"{what}: not an SPDX 2.3 document")
    for key in ("SPDXID", "name", "documentNamespace", "creationInfo", "packages",
                "relationships"):
        if key not in document:
            fail(f"{what}: no {key}")
    packages = {p["SPDXID"]: p for p in document.get("packages", [])}
    described = [r["relatedSpdxElement"] for r in document.get("relationships", [])
                 if r["spdxElementId"] == "SPDXRef-DOCUMENT" and r["relationshipType"] == "DESCRIBES"]
    if len(described) != 1 or described[0] not in packages:
        fail(f"{what}: does not describe one package of its own")
        return None, {}
    release = packages[described[0]]
    with open(path, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    expected = {"packageFileName": name, "versionInfo": version, "licenseDeclared": "MIT",
                "checksums": [{"algorithm": "SHA256", "checksumValue": digest}]}
    for key, value in expected.items():
        if release.get(key) != value:
            fail(f"{what}: {key} of the release is {release.get(key)!r}, not {value!r}")
    # What the release is linked with or depends on: relationship -> name -> version.
    links = {}
    for relationship in document["relationships"]:
        if relationship["spdxElementId"] != release["SPDXID"]:
            continue
        target = packages.get(relationship["relatedSpdxElement"])
        if target is None:
            fail(f"{what}: {relationship['relatedSpdxElement']} is not among its packages")
            continue
        links.setdefault(relationship["relationshipType"], {})[target["name"]] = target["versionInfo"]
    return release, links


def expect_links(what, kind, links, expected):
    """The document's KIND relationships are exactly expected (name -> version)."""
    if links.get(kind, {}) != expected:
        fail(f"{what}: {kind} {links.get(kind, {})}, not {expected}")


def check_deb(path, version, links):
    what = os.path.basename(path)
    depends = run("dpkg-deb", "-f", path, "Depends")
    expected = {}
    for entry in filter(None, (e.strip() for e in depends.split(","))):
        name = re.match(r"[^\s(|]+", entry).group(0)
        expected[name] = version if name.startswith("orvik-update") else dpkg_version(name)
    expect_links(what, "DEPENDS_ON", links, expected)
    expected = {}
    with tempfile.TemporaryDirectory() as tree:
        run("dpkg-deb", "-x", path, tree)
        for elf in glob.glob(f"{tree}/**/*", recursive=True):
            if not os.path.isfile(elf) or os.path.islink(elf):
                continue
            with open(elf, "rb") as file:
                if file.read(4) != b"\x7fELF":
                    continue
            for soname in re.findall(r"^\s*NEEDED\s+(\S+)$", run("objdump", "-p", elf), re.M):
                library = soname_path(soname)
                owner = dpkg_owner(library) if library else None
                if owner is None:
                    fail(f"{what}: no package holds {soname}")
                    continue
                expected[owner] = dpkg_version(owner)
    if not expected:
        fail(f"{what}: its programs need no library at all")
    expect_links(what, "DYNAMIC_LINK", links, expected)


def check_exe(path, release, links):
    what = os.path.basename(path)
    with tempfile.TemporaryDirectory() as tree:
        exe = extract_exe(path, tree)
        imports = re.findall(r"^\s*DLL Name: (\S+)$",
                             run("x86_64-w64-mingw32-objdump", "-p", exe), re.M)
    runtime = [dll for dll in imports if re.match(r"(?i)lib(stdc\+\+|gcc|winpthread)", dll)]
    if runtime:
        fail(f"{what}: the exe imports {runtime}, which the document says are linked in")
    if release.get("comment") != "orvik-update.exe imports: " + ", ".join(imports):
        fail(f"{what}: the imports it lists, {release.get('comment')!r}, are not {imports}")
    expected = {name: dpkg_version(name) for name in
                ("mingw-w64-x86-64-dev", "gcc-mingw-w64-x86-64-posix", "g++-mingw-w64-x86-64-posix")}
    expect_links(what, "STATIC_LINK", links, expected)


def main():
    dist, version = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(f"{dist}/*.deb") + glob.glob(f"{dist}/*.msi") +
                   glob.glob(f"{dist}/*.zip"))
    if len(files) != 4:
        fail(f"four release files expected in {dist}: {files}")
    for path in files:
        try:
            with open(path + ".spdx.json") as file:
                document = json.load(file)
        except (OSError, ValueError) as error:
            fail(f"{os.path.basename(path)}: no bill of materials: {error}")
            continue
        release, links = check_document(path, document, version)
        if release is None:
            continue
        if path.endswith(".deb"):
            check_deb(path, version, links)
        else:
            check_exe(path, release, links)
        print(f"  {os.path.basename(path)}.spdx.json: " +
              ", ".join(f"{kind} {len(names)}" for kind, names in sorted(links.items())))
    if failures:
        print(f"{len(failures)} check(s) of the bills of materials failed")
        sys.exit(1)
    print("ok: bills of materials")


if __name__ == "__main__":
    main()
