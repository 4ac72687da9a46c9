"""A stand-in for the managed CPython 3.12 and its OCR venv, for tests of provisioning.

Debian's python3 runs it through a small wrapper script that sits where the real interpreter would
("bin/python3" of the runtime, "bin/python" of a venv):

    exec /usr/bin/python3 fake_python.py <control folder> "$0" "$@"

It accepts exactly the invocations that provisioning makes, with exactly their texts, and exits with
UNEXPECTED (97) for anything else, so a mistyped check or probe in the program fails its test.

- Its "home" is the folder above the wrapper's "bin". home/fake-python.json holds the version it
  reports and the modules that import in it: {"version": "3.12.13", "modules": [...]}.
- "-c <check>": the version, RapidOCR, PaddleOCR and PyTorch import checks, answered from the home,
  or by the exit codes that control.json's "answers" script for that kind of check.
- "-c <probe>": the RapidOCR and PaddleOCR engine probes; they pass when the engine's modules import
  and every file or folder the probe's environment names exists, unless the control file scripts
  their answer.
- control.json's "hang" lists kinds of check or probe that never end (a hung import).
- "-m venv <folder>": a new venv whose interpreter is this fake again, on the same version.
- "-m pip install ...": prints the scripted error-output lines, waits the scripted time, adds the
  modules of the requirements (from "-r <file>" or the arguments) to the home unless told not to,
  and exits with the scripted code.
- "<script>.py ...": runs the script with this python3, so a fake venv can run the OCR server;
  control.json's "server_script" (a path) runs in place of any script named server.py.

The control folder holds control.json (what a test scripts, read at every invocation) and
invocations.jsonl (one JSON line per invocation: interpreter, args, kind and the environment
variables that provisioning sets).
"""

import json
import os
import shutil
import sys
import time

UNEXPECTED = 97

VERSION_CHECK = "import sys; raise SystemExit(0 if sys.version_info[:2] == (3, 12) else 1)"
RAPID_IMPORT_CHECK = (
    "import rapidocr, onnxruntime, cv2, numpy, PIL; import sys; "
    "raise SystemExit(0 if sys.version_info[:2] == (3, 12) else 1)"
)
PADDLE_IMPORT_CHECK = (
    "import paddleocr, paddle; import sys; raise SystemExit(0 if sys.version_info[:2] == (3, 12) else 1)"
)
TORCH_IMPORT_CHECK = "import torch"


def _rapid_probe():
    entries = [
        ("Global.model_root_dir", 'os.environ["VELLUMORIX_RAPID_MODEL_ROOT_DIR"]'),
        ("Global.return_word_box", "True"),
        ("Global.log_level", '"warning"'),
    ]
    for section, lang in (("Det", "LangDet.CH"), ("Rec", "LangRec.CH"), ("Cls", "LangDet.CH")):
        entries += [
            (section + ".engine_type", "EngineType.ONNXRUNTIME"),
            (section + ".lang_type", lang),
            (section + ".model_type", "ModelType.MOBILE"),
            (section + ".ocr_version", "OCRVersion.PPOCRV5"),
            (section + ".model_path", 'os.environ["VELLUMORIX_RAPID_%s_MODEL_PATH"]' % section.upper()),
        ]
    lines = [
        "",
        "import os",
        "from rapidocr import EngineType, LangDet, LangRec, ModelType, OCRVersion, RapidOCR",
        "RapidOCR(params={",
    ]
    lines += ['    "%s": %s,' % entry for entry in entries]
    lines.append("})")
    return "".join(line + "\n" for line in lines)


RAPID_PROBE = _rapid_probe()
assert len(RAPID_PROBE) == 958 and RAPID_PROBE.count("\n") == 23

PADDLE_PROBE = "".join(
    line + "\n"
    for line in [
        "",
        "import os",
        "from paddleocr import PaddleOCR",
        "PaddleOCR(",
        '    text_detection_model_dir=os.environ["VELLUMORIX_OCR_DET_MODEL_DIR"],',
        '    text_recognition_model_dir=os.environ["VELLUMORIX_OCR_REC_MODEL_DIR"],',
        "    use_doc_orientation_classify=False,",
        "    use_doc_unwarping=False,",
        "    use_textline_orientation=False,",
        "    return_word_box=True,",
        "    text_det_limit_side_len=960,",
        ")",
    ]
)

CHECKS = {
    VERSION_CHECK: ("version-check", []),
    RAPID_IMPORT_CHECK: ("rapid-import", ["rapidocr", "onnxruntime", "cv2", "numpy", "PIL"]),
    PADDLE_IMPORT_CHECK: ("paddle-import", ["paddleocr", "paddle"]),
    TORCH_IMPORT_CHECK: ("torch-import", ["torch"]),
}
PROBES = {
    RAPID_PROBE: (
        "rapid-probe",
        ["rapidocr", "onnxruntime"],
        [
            "VELLUMORIX_RAPID_MODEL_ROOT_DIR",
            "VELLUMORIX_RAPID_DET_MODEL_PATH",
            "VELLUMORIX_RAPID_REC_MODEL_PATH",
            "VELLUMORIX_RAPID_CLS_MODEL_PATH",
        ],
    ),
    PADDLE_PROBE: (
        "paddle-probe",
        ["paddleocr", "paddle"],
        ["VELLUMORIX_OCR_DET_MODEL_DIR", "VELLUMORIX_OCR_REC_MODEL_DIR"],
    ),
}

# Import names of the distributions that provisioning installs.
MODULE_OF = {
    "rapidocr": "rapidocr",
    "onnxruntime": "onnxruntime",
    "pillow": "PIL",
    "numpy": "numpy",
    "opencv-python": "cv2",
    "paddleocr": "paddleocr",
    "paddlepaddle": "paddle",
    "torch": "torch",
}
PIP_PREFIX = ["install", "--disable-pip-version-check", "--progress-bar", "off"]
LOGGED_ENVIRONMENT = ("VELLUMORIX_", "PIP_DISABLE_PIP_VERSION_CHECK", "OC_DISABLE_DOT_ACCESS_WARNING",
                      "PADDLE_PDX_CACHE_HOME")


class Fake:
    def __init__(self, control, interpreter):
        self.control_dir = control
        self.interpreter = interpreter
        self.home = os.path.dirname(os.path.dirname(os.path.abspath(interpreter)))
        with open(os.path.join(control, "control.json"), encoding="utf-8") as f:
            self.control = json.load(f)

    def log(self, kind, args):
        environment = {k: v for k, v in os.environ.items() if k.startswith(LOGGED_ENVIRONMENT)}
        line = json.dumps({"interpreter": self.interpreter, "args": args, "kind": kind, "env": environment})
        with open(os.path.join(self.control_dir, "invocations.jsonl"), "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def state_path(self):
        return os.path.join(self.home, "fake-python.json")

    def state(self):
        try:
            with open(self.state_path(), encoding="utf-8") as f:
                return json.load(f)
        except OSError:
            return {"version": "0", "modules": []}

    def scripted_exit(self, kind):
        """The exit code that control.json's "answers" give this invocation of `kind`, if any: the
        n-th invocation takes the n-th code, and the last code answers every later one."""
        answers = self.control.get("answers", {}).get(kind)
        if not answers:
            return None
        with open(os.path.join(self.control_dir, "invocations.jsonl"), encoding="utf-8") as f:
            seen = sum(1 for line in f if json.loads(line)["kind"] == kind)
        return answers[min(seen, len(answers)) - 1]

    def importable(self, modules):
        state = self.state()
        broken = set(self.control.get("broken_modules", []))
        return all(m in state["modules"] and m not in broken for m in modules)

    def on_312(self):
        return self.state()["version"].startswith("3.12.")

    def hang_if_told(self, kind):
        if kind in self.control.get("hang", []):
            while True:
                time.sleep(60)

    def run_check(self, modules):
        return 0 if self.importable(modules) and self.on_312() else 1

    def run_probe(self, kind, modules, variables):
        scripted = self.control.get(kind.replace("-", "_"))
        if scripted:
            sys.stdout.write(scripted.get("stdout", ""))
            sys.stderr.write(scripted.get("stderr", ""))
            return scripted.get("exit_code", 0)
        if not self.importable(modules):
            sys.stderr.write("Traceback (most recent call last):\nModuleNotFoundError: %s\n" % modules[0])
            return 1
        for name in variables:
            if not os.path.exists(os.environ.get(name, "")):
                sys.stderr.write("Traceback (most recent call last):\nKeyError or missing model: %s\n" % name)
                return 1
        return 0

    def make_venv(self, folder):
        code = self.control.get("venv_exit_code", 0)
        if code != 0:
            return code
        os.makedirs(os.path.join(folder, "bin"), exist_ok=True)
        shutil.copy2(self.interpreter, os.path.join(folder, "bin", "python"))
        with open(os.path.join(folder, "fake-python.json"), "w", encoding="utf-8") as f:
            json.dump({"version": self.state()["version"], "modules": []}, f)
        return 0

    def pip_install(self, requirements):
        pip = self.control.get("pip", {})
        for line in pip.get("stderr", []):
            sys.stderr.write(line + "\n")
            sys.stderr.flush()
        time.sleep(pip.get("delay_seconds", 0))
        code = pip.get("exit_code", 0)
        if code == 0:
            state = self.state()
            skipped = set(pip.get("not_installed", []))
            for requirement in requirements:
                module = module_of(requirement)
                if module and module not in skipped and module not in state["modules"]:
                    state["modules"].append(module)
            with open(self.state_path(), "w", encoding="utf-8") as f:
                json.dump(state, f)
        return code


def module_of(requirement):
    name = requirement.strip()
    if not name or name.startswith(("#", "-")):
        return None
    for stop in "=<>!~[; ":
        name = name.split(stop, 1)[0]
    return MODULE_OF.get(name.lower(), name.lower())


def requirements_of(args):
    if len(args) == 2 and args[0] == "-r":
        with open(args[1], encoding="utf-8") as f:
            return f.read().splitlines()
    return args


def main(argv):
    control, interpreter, args = argv[1], argv[2], argv[3:]
    fake = Fake(control, interpreter)
    if len(args) == 2 and args[0] == "-c" and args[1] in CHECKS:
        kind, modules = CHECKS[args[1]]
        fake.log(kind, args)
        fake.hang_if_told(kind)
        scripted = fake.scripted_exit(kind)
        return fake.run_check(modules) if scripted is None else scripted
    if len(args) == 2 and args[0] == "-c" and args[1] in PROBES:
        kind, modules, variables = PROBES[args[1]]
        fake.log(kind, args)
        fake.hang_if_told(kind)
        return fake.run_probe(kind, modules, variables)
    if len(args) == 3 and args[:2] == ["-m", "venv"]:
        fake.log("venv", args)
        return fake.make_venv(args[2])
    if args[:2] == ["-m", "pip"] and args[2:6] == PIP_PREFIX and len(args) > 6:
        fake.log("pip", args)
        return fake.pip_install(requirements_of(args[6:]))
    if args and args[0].endswith(".py") and os.path.isfile(args[0]):
        fake.log("script", args)
        sys.stdout.flush()
        script = args[0]
        if os.path.basename(script) == "server.py":
            script = fake.control.get("server_script", script)
        os.execv(sys.executable, [sys.executable, script] + args[1:])
    fake.log("unexpected", args)
    sys.stderr.write("fake python: unexpected invocation %r\n" % (args,))
    return UNEXPECTED


if __name__ == "__main__":
    sys.exit(main(sys.argv))
