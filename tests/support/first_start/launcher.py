"""What the stand-in runtime's interpreter does itself rather than hand to Debian's python3.

The runtime's "bin/python3" (and every venv interpreter made from it) is a bash script that runs
Debian's python3 under its own name (exec -a), so that python3 finds the venv beside it. Two kinds
of invocation come here instead:

- "-c <code>": the code runs as python3 -c would run it, except that the `sys` its own imports
  give reports the managed runtime's version (3.12.13). Only the code's top level sees that: the
  modules it imports see the real interpreter.
- "-m venv <folder>": Debian's venv makes the folder, its interpreter is replaced by a wrapper like
  this runtime's, and Debian's OpenCV, NumPy and Pillow modules (and no other of the system's
  packages) are put on its path, for the real modules that pip's placeholders stand for.

Where pip finds the OCR packages is pip's own setting (PIP_NO_INDEX and PIP_FIND_LINKS in the
environment the app passes on to it).
"""

import builtins
import collections
import os
import subprocess
import sys
import types

REPORTED_VERSION = (3, 12, 13, "final", 0)
SYSTEM_PACKAGES = "/usr/lib/python3/dist-packages"
SYSTEM_MODULES = ("cv2", "numpy", "PIL")
VersionInfo = collections.namedtuple("version_info", "major minor micro releaselevel serial")

WRAPPER = """#!/bin/bash
# Debian's python3 standing in for the managed CPython 3.12 (a test kit).
launcher={launcher}
# A test that must catch pip at work asks for it to stop itself before it starts.
if [ -n "$VELLUMORIX_TEST_HOLD_PIP" ] && [ "$1" = "-m" ] && [ "$2" = "pip" ] && [ "$3" = "install" ]; then
  kill -STOP $$
fi
if {{ [ "$#" -eq 2 ] && [ "$1" = "-c" ]; }} || {{ [ "$#" -eq 3 ] && [ "$1" = "-m" ] && [ "$2" = "venv" ]; }}; then
  exec -a "$0" /usr/bin/python3 "$launcher" "$@"
fi
exec -a "$0" /usr/bin/python3 "$@"
"""


def wrapper_text(launcher_word):
    """The interpreter script; the launcher's path is a shell word (quoted, or an expansion)."""
    return WRAPPER.format(launcher=launcher_word)


def shell_quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


def reported_sys():
    shown = types.ModuleType("sys")
    shown.__dict__.update(sys.__dict__)
    shown.version_info = VersionInfo(*REPORTED_VERSION)
    shown.version = "%d.%d.%d (stand-in) " % REPORTED_VERSION[:3] + sys.version.split(" ", 1)[1]
    shown.hexversion = 0x030C0DF0
    return shown


def run_code(code):
    shown = reported_sys()

    def importing(name, globals=None, locals=None, fromlist=(), level=0):
        module = builtins.__import__(name, globals, locals, fromlist, level)
        return shown if module is sys else module

    sys.argv = ["-c"]
    sys.path[0] = ""
    top = dict(vars(builtins), __import__=importing)
    exec(compile(code, "<string>", "exec"), {"__name__": "__main__", "__builtins__": top})


def make_venv(folder):
    subprocess.run(["/usr/bin/python3", "-m", "venv", folder], check=True)
    interpreter = os.path.join(folder, "bin", "python3")
    os.remove(interpreter)
    with open(interpreter, "w", encoding="utf-8") as f:
        f.write(wrapper_text(shell_quoted(os.path.abspath(__file__))))
    os.chmod(interpreter, 0o755)

    modules = os.path.join(folder, "system-modules")
    os.mkdir(modules)
    for entry in os.listdir(SYSTEM_PACKAGES):
        if entry.split(".")[0] in SYSTEM_MODULES and not entry.endswith("-info"):
            os.symlink(os.path.join(SYSTEM_PACKAGES, entry), os.path.join(modules, entry))
    site_packages = os.path.join(folder, "lib", "python%d.%d" % sys.version_info[:2], "site-packages")
    with open(os.path.join(site_packages, "system-modules.pth"), "w", encoding="utf-8") as f:
        f.write(modules + "\n")


def main(args):
    if len(args) == 2 and args[0] == "-c":
        run_code(args[1])
        return 0
    if len(args) == 3 and args[:2] == ["-m", "venv"]:
        try:
            make_venv(args[2])
        except (OSError, subprocess.CalledProcessError) as error:
            sys.stderr.write("venv: %s\n" % error)
            return 1
        return 0
    sys.stderr.write("stand-in runtime: unexpected invocation %r\n" % (args,))
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
