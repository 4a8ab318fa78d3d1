#!/usr/bin/env python3
"""Checks the Debian package that scripts/package.sh builds:

    check_package.py <package build folder>     (build-package)

- desktop_entry: the package's desktop entry passes desktop-file-validate;
- metainfo: its AppStream metadata passes appstreamcli validate --no-net;
- lintian: lintian reports no error about the package (warnings are listed);
- control: name, version, architecture, the dependencies that dpkg-shlibdeps
  computed, the package's file name;
- contents: the package holds exactly the expected files below, which are
  exactly what `cmake --install` of the same build puts under DESTDIR, owned by
  root with Debian's modes, and its program carries no automation switch;
- start: unpacked into a temporary root, the program starts, shows its window,
  icon and page, reports the kind "deb" and ends on SIGTERM (start_check.py).

Prints "PASS name" or "FAIL name detail" per check, then the package's size
and Depends line; exit status 0 when every check passed.
"""
import os
import re
import subprocess
import sys
import tempfile

from checks import Checks

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "com.halbrecontier.korvendil"
PACKAGE = "korvendil_1.8.0_amd64.deb"

EXPECTED = sorted(
    [
        "usr/bin/korvendil",
        f"usr/share/applications/{APP_ID}.desktop",
        "usr/share/doc/korvendil/changelog.gz",
        "usr/share/doc/korvendil/copyright",
        *(f"usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in (32, 48, 64, 128, 256, 512)),
        f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        "usr/share/man/man1/korvendil.1.gz",
        f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    ]
)

# desktop-file-validate 0.26 (Debian 12) predates the Desktop Entry 1.5 key
# SingleMainWindow and calls it unknown; that one line is accepted, no other.
KNOWN_VALIDATOR_GAP = re.compile(
    r': error: file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"$'
)

check = Checks()


def run(*argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def check_files(root):
    entry = os.path.join(root, "usr/share/applications", APP_ID + ".desktop")
    result = run("desktop-file-validate", entry)
    lines = [l for l in (result.stdout + result.stderr).splitlines() if l.strip()]
    unexpected = [l for l in lines if not KNOWN_VALIDATOR_GAP.search(l)]
    check("desktop_entry", not unexpected, "\n".join(unexpected))
    metainfo = os.path.join(root, "usr/share/metainfo", APP_ID + ".metainfo.xml")
    result = run("appstreamcli", "validate", "--no-net", metainfo)
    check("metainfo", result.returncode == 0, result.stdout + result.stderr)


def check_lintian(package):
    result = run("lintian", "--no-tag-display-limit", "--display-info", package)
    tags = [l for l in result.stdout.splitlines() if re.match(r"^[EWIXPO]: ", l)]
    errors = [l for l in tags if l.startswith("E: ")]
    check("lintian", result.returncode == 0 and not errors, "\n".join(errors) or result.stderr)
    for line in tags:
        if not line.startswith("E: "):
            print(f"  lintian {line}")
    return tags


def check_control(package):
    fields = {}
    for name in ("Package", "Version", "Architecture", "Depends", "Section", "Maintainer"):
        fields[name] = run("dpkg-deb", "-f", package, name).stdout.strip()
    depends = fields["Depends"]
    ok = (
        (fields["Package"], fields["Version"], fields["Architecture"], fields["Section"]) == ("korvendil", "1.8.0", "amd64", "utils")
        and all(f"{lib} (>=" in depends for lib in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0"))
        and os.path.basename(package) == PACKAGE
    )
    check("control", ok, repr(fields))
    return depends


def check_contents(package, build):
    listing = run("dpkg-deb", "-c", package).stdout.splitlines()
    files, dirs, bad = [], [], []
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        path = path.removeprefix("./").rstrip("/")
        if not path:
            continue
        if owner != "root/root":
            bad.append(f"{path} owned by {owner}")
        if mode.startswith("d"):
            dirs.append(path)
            wanted = "drwxr-xr-x"
        else:
            files.append(path)
            wanted = "-rwxr-xr-x" if path.startswith("usr/bin/") else "-rw-r--r--"
        if mode != wanted:
            bad.append(f"{path} {mode}")
    parents = set()
    for path in EXPECTED:
        folder = os.path.dirname(path)
        while folder:
            parents.add(folder)
            folder = os.path.dirname(folder)
    check("contents_exact", sorted(files) == EXPECTED and sorted(dirs) == sorted(parents),
          f"files {sorted(set(files) ^ set(EXPECTED))}, folders {sorted(set(dirs) ^ parents)}")
    check("contents_owners_and_modes", not bad, "; ".join(bad))

    with tempfile.TemporaryDirectory() as destdir:
        result = run("cmake", "--install", build, "--prefix", "/usr", env=dict(os.environ, DESTDIR=destdir))
        installed = sorted(
            os.path.relpath(os.path.join(folder, name), destdir)
            for folder, _, names in os.walk(destdir)
            for name in names
        )
    check("contents_are_the_install_rules", result.returncode == 0 and installed == EXPECTED,
          f"{result.stderr.strip()} differs: {sorted(set(installed) ^ set(EXPECTED))}")


def check_program(root):
    with open(os.path.join(root, "usr/bin/korvendil"), "rb") as f:
        program = f.read()
    check("no_automation_switch", b"--automation" not in program, "the program accepts --automation")
    check("stripped", b".debug_info" not in program, "the program keeps its debugging sections")


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    package = os.path.join(build, PACKAGE)
    if not check("package_built", os.path.isfile(package), f"{package} missing: run scripts/package.sh"):
        return 1
    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        check_files(root)
        check_program(root)
    depends = check_control(package)
    check_contents(package, build)
    check_lintian(package)
    screenshot = os.path.join(build, "package-start.png")
    status = subprocess.run([sys.executable, os.path.join(HERE, "start_check.py"), package, screenshot]).returncode
    if status == 77:
        print("SKIP start: no virtual display here")
    else:
        check("start", status == 0, f"start_check.py ended with {status}")
    print(f"package: {package}, {os.path.getsize(package)} bytes")
    print(f"Depends: {depends}")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
