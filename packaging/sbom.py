#!/usr/bin/env python3
"""Writes the software bill of materials of a release file, SPDX 2.3 JSON,
to stdout:
  packaging/sbom.py FILE VERSION
FILE is a Debian package (.deb) or a Windows file that holds orvik-update.exe
(the .msi, the .zip). It lists the release file itself (name, version,
licence, SHA-256) and what it is built from on this machine, with the version
of each Debian package:
  .deb        the packages its Depends names (DEPENDS_ON) and those that hold
              the libraries its programs' NEEDED entries name (DYNAMIC_LINK);
  .msi, .zip  the MinGW-w64 runtime, libgcc, libstdc++ and winpthreads that
              the exe is linked with (STATIC_LINK), and the system DLLs it
              imports.
The same file, version and SOURCE_DATE_EPOCH give the same bytes."""
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# The loader cache lists every library; a user's PATH may lack /sbin.
LDCONFIG = shutil.which("ldconfig") or "/sbin/ldconfig"
PUBLISHER = "The orvik-update developers"
MINGW = "x86_64-w64-mingw32"
# What "-static" links into the exe (cmake/mingw-w64-x86_64.cmake): the C
# runtime's start files and import libraries, winpthreads, libgcc, libstdc++.
MINGW_LINKED = ["crt2.o", "libmsvcrt.a", "libwinpthread.a", "libgcc.a", "libgcc_eh.a",
                "libstdc++.a"]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def installed_version(package):
    """The version of an installed Debian package, or None."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                            capture_output=True, text=True)
    return result.stdout if result.returncode == 0 and result.stdout else None


def owner_of(path):
    """The Debian package that installed path (dpkg knows a merged /usr's
    files by either name)."""
    real = os.path.realpath(path)
    names = {path, real}
    for name in list(names):
        names.add(name[4:] if name.startswith("/usr/") else "/usr" + name)
    for name in sorted(names):
        result = subprocess.run(["dpkg-query", "-S", name], capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.split(":")[0].split(",")[0].strip()
    sys.exit(f"sbom: no Debian package holds {path}")


def library_path(soname):
    """Where the dynamic loader finds soname for this machine's architecture."""
    for line in run(LDCONFIG, "-p").splitlines():
        match = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if match and match.group(1) == soname and "x86-64" in match.group(2):
            return match.group(3)
    sys.exit(f"sbom: the loader knows no {soname}")


def elf_files(tree):
    for folder, _, files in sorted(os.walk(tree)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                with open(path, "rb") as file:
                    if file.read(4) == b"\x7fELF":
                        yield path


def needed(path, objdump="objdump"):
    return re.findall(r"^\s*NEEDED\s+(\S+)$", run(objdump, "-p", path), re.M)


def dll_imports(path):
    return re.findall(r"^\s*DLL Name: (\S+)$", run(MINGW + "-objdump", "-p", path), re.M)


def spdx_id(name):
    return "SPDXRef-Package-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def dependency(name, comment, version=None):
    version = version or installed_version(name)
    return {
        "SPDXID": spdx_id(name),
        "name": name,
        "versionInfo": version or "NOASSERTION",
        "supplier": "NOASSERTION",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "NOASSERTION",
        "copyrightText": "NOASSERTION",
        "externalRefs": [{
            "referenceCategory": "PACKAGE-MANAGER",
            "referenceType": "purl",
            "referenceLocator": f"pkg:deb/debian/{name}"
                                + (f"@{version}" if version else "") + "?arch=amd64",
        }],
        "comment": comment,
    }


def deb_parts(path, version):
    """The dependencies of a Debian package: its Depends, and the packages of
    the libraries its ELF files need."""
    fields = {field: run("dpkg-deb", "-f", path, field).strip()
              for field in ("Package", "Depends")}
    packages = {}
    relationships = []
    for entry in [e.strip() for e in fields["Depends"].split(",") if e.strip()]:
        name = re.match(r"[^\s(|]+", entry).group(0)
        packages.setdefault(name, []).append(f"Depends: {entry}")
        relationships.append(("DEPENDS_ON", name))
    with tempfile.TemporaryDirectory() as tree:
        run("dpkg-deb", "-x", path, tree)
        for elf in elf_files(tree):
            inside = "/" + os.path.relpath(elf, tree)
            for soname in needed(elf):
                name = owner_of(library_path(soname))
                packages.setdefault(name, []).append(f"{soname}: NEEDED by {inside}")
                relationships.append(("DYNAMIC_LINK", name))
    # The package's own other half (orvik-update-gui's orvik-update) is of
    # this version, built here beside it, whatever this machine has installed.
    parts = [dependency(name, "; ".join(packages[name]),
                        version if name.startswith("orvik-update") else None)
             for name in sorted(packages)]
    return fields["Package"], parts, relationships, None


def extract_exe(path, tree):
    """Unpacks orvik-update.exe from a release zip or MSI into tree; its path."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            name = next(n for n in archive.namelist() if n.endswith("/orvik-update.exe"))
            return archive.extract(name, tree)
    run("msiextract", "-C", tree, path)
    return os.path.join(tree, "Orvik Update", "orvik-update.exe")


def exe_parts(path):
    """What the exe in a zip or an MSI is linked with, and what it imports."""
    with tempfile.TemporaryDirectory() as tree:
        imports = dll_imports(extract_exe(path, tree))
    packages = {}
    for linked in MINGW_LINKED:
        file = run(MINGW + "-g++-posix", f"-print-file-name={linked}").strip()
        if not os.path.isabs(file):
            sys.exit(f"sbom: the MinGW-w64 compiler has no {linked}")
        packages.setdefault(owner_of(os.path.normpath(file)), []).append(linked)
    parts = [dependency(name, "linked into orvik-update.exe: " + ", ".join(packages[name]))
             for name in sorted(packages)]
    relationships = [("STATIC_LINK", name) for name in sorted(packages)]
    return "orvik-update", parts, relationships, imports


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: sbom.py FILE VERSION")
    path, version = sys.argv[1], sys.argv[2]
    file_name = os.path.basename(path)
    with open(path, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    if path.endswith(".deb"):
        name, parts, links, imports = deb_parts(path, version)
    else:
        name, parts, links, imports = exe_parts(path)
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    release = {
        "SPDXID": "SPDXRef-Release",
        "name": name,
        "versionInfo": version,
        "packageFileName": file_name,
        "supplier": f"Organization: {PUBLISHER}",
        "originator": f"Organization: {PUBLISHER}",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "checksums": [{"algorithm": "SHA256", "checksumValue": digest}],
        "licenseConcluded": "MIT",
        "licenseDeclared": "MIT",
        "copyrightText": f"Copyright (c) 2026 {PUBLISHER}",
        "primaryPackagePurpose": "INSTALL" if path.endswith((".deb", ".msi")) else "ARCHIVE",
    }
    if imports is not None:
        release["comment"] = "orvik-update.exe imports: " + ", ".join(imports)
    seen = set()
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": "SPDXRef-Release"}]
    for kind, target in links:
        if (kind, target) not in seen:
            seen.add((kind, target))
            relationships.append({"spdxElementId": "SPDXRef-Release", "relationshipType": kind,
                                  "relatedSpdxElement": spdx_id(target)})
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": file_name,
        "documentNamespace": f"https://orvik-update.example.org/spdx/{file_name}-{digest}",
        "creationInfo": {
            "created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "creators": [f"Organization: {PUBLISHER}", "Tool: orvik-update-packaging-sbom.py"],
        },
        "packages": [release] + parts,
        "relationships": relationships,
    }
    json.dump(document, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
