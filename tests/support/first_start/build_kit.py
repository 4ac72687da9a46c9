"""Builds the first-start kit's files into a folder:

    runtime.tar.gz   the stand-in managed Python runtime, a gzip tar with the single top folder
                     "python" as the runtime's release asset has: python/bin/python3 is Debian's
                     python3 standing in for CPython 3.12 (see launcher.py, in python/standin)
    wheels/          what pip installs into the OCR venv: stand-ins for RapidOCR 3.8.1 and ONNX
                     Runtime 1.25.1, and metadata-only distributions of NumPy 2.3.0, Pillow 12.0.0
                     and opencv-python 4.10.0 (their modules are Debian's); and a stand-in for
                     PyTorch 2.5.1, which the precise eraser's install puts there

Usage: build_kit.py <folder>. The same input gives the same bytes, so a test can pin the
archive's size and SHA-256."""

import base64
import gzip
import hashlib
import io
import os
import sys
import tarfile
import zipfile

import launcher

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "standin")
# Distribution name, version, the stand-in package it carries (none: metadata only).
DISTRIBUTIONS = [
    ("rapidocr", "3.8.1", "rapidocr"),
    ("onnxruntime", "1.25.1", "onnxruntime"),
    ("numpy", "2.3.0", None),
    ("Pillow", "12.0.0", None),
    ("opencv-python", "4.10.0", None),
    ("torch", "2.5.1", "torch"),
]
FIXED_TIME = (2026, 1, 1, 0, 0, 0)


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def wheel(name, version, package):
    """(file name, bytes) of a pure-Python wheel."""
    stem = "%s-%s" % (name.replace("-", "_"), version)
    files = []
    if package:
        folder = os.path.join(STANDIN, package)
        for entry in sorted(os.listdir(folder)):
            if entry.endswith(".py"):
                with open(os.path.join(folder, entry), "rb") as f:
                    files.append(("%s/%s" % (package, entry), f.read()))
    summary = "Test stand-in" if package else "Test placeholder: the module is the system's"
    info = stem + ".dist-info"
    files.append((info + "/METADATA", ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\n" % (name, version, summary)).encode()))
    files.append((info + "/WHEEL", b"Wheel-Version: 1.0\nGenerator: vellumorix-test-kit\nRoot-Is-Purelib: true\nTag: py3-none-any\n"))
    record = "".join(record_line(path, data) for path, data in files) + info + "/RECORD,,\n"
    files.append((info + "/RECORD", record.encode()))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in files:
            archive.writestr(zipfile.ZipInfo(path, FIXED_TIME), data)
    return stem + "-py3-none-any.whl", buffer.getvalue()


def add(tar, path, data, mode=0o644):
    entry = tarfile.TarInfo(path)
    entry.size = len(data)
    entry.mode = mode
    tar.addfile(entry, io.BytesIO(data))


def add_folder(tar, path):
    entry = tarfile.TarInfo(path)
    entry.type = tarfile.DIRTYPE
    entry.mode = 0o755
    tar.addfile(entry)


def write_archive(target):
    with open(launcher.__file__, "rb") as f:
        launcher_source = f.read()
    runtime_wrapper = launcher.wrapper_text('"$(dirname -- "$0")/../standin/launcher.py"').encode()
    # Neither header carries a time, so the bytes depend on the input alone.
    with open(target, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", filename="", mtime=0) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as tar:
            for folder in ("python", "python/bin", "python/standin"):
                add_folder(tar, folder)
            add(tar, "python/bin/python3", runtime_wrapper, 0o755)
            add(tar, "python/standin/launcher.py", launcher_source)


def write_wheels(folder):
    os.makedirs(folder, exist_ok=True)
    for name, version, package in DISTRIBUTIONS:
        file_name, data = wheel(name, version, package)
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    os.makedirs(sys.argv[1], exist_ok=True)
    write_archive(os.path.join(sys.argv[1], "runtime.tar.gz"))
    write_wheels(os.path.join(sys.argv[1], "wheels"))
