"""A scripted stand-in for the OCR server, for tests of how the program starts, probes, restarts and
asks it.

The tests copy it into a sidecar folder as "server.py". It listens on 127.0.0.1 at
VELLUMORIX_OCR_PORT and reads script.json from its working folder:

    {"health": [answer, ...], "ocr": [answer, ...], "exit_code": n, "exit_after_health": n,
     "listen": false}

or {"starts": [script, ...]}, where the n-th start of the server in that folder follows the n-th
script (the last one repeating).

An answer is {"status": 200, "body": <text, or any JSON value sent as JSON>, "content_type": ...,
"body_hex": "<bytes in hex, in place of body>"}. The n-th request to a path takes the n-th answer
of its list, the last one repeating; by default health answers 200 with ocr true and /ocr answers
200 with {"status": "ok"}. With "exit_code" it exits at once with that code; with
"exit_after_health" it exits after answering that many health probes; with "listen" false it runs
without ever listening. With "child": true it starts a child of its own (a long sleep) and logs its
pid as "child" in "start".

Like the real server it proves itself: every health answer carries X-Vellumorix-Proof, the hex
HMAC-SHA256 of the request's X-Vellumorix-Nonce keyed with VELLUMORIX_OCR_TOKEN. It does not check the token on /ocr: it logs whether the request
carried it, so that a test can tell what reached it.

It appends one JSON line per event to log.jsonl in its working folder: "start" (pid, working
folder and the environment variables the program sets), "listening", and one per request (pid,
path, the request's body, for /ocr whether it carried the token).
"""

import hashlib
import hmac
import http.server
import json
import os
import subprocess
import sys
import threading

HERE = os.getcwd()
VARIABLES = (
    "VELLUMORIX_OCR_PORT", "VELLUMORIX_OCR_PROVIDER", "VELLUMORIX_OCR_MODEL_TYPE", "VELLUMORIX_OCR_DET_MODEL_DIR",
    "VELLUMORIX_OCR_REC_MODEL_DIR", "VELLUMORIX_RAPID_MODEL_ROOT_DIR", "VELLUMORIX_RAPID_DET_MODEL_PATH",
    "VELLUMORIX_RAPID_REC_MODEL_PATH", "VELLUMORIX_RAPID_CLS_MODEL_PATH", "VELLUMORIX_VENV_PYTHON",
    "OC_DISABLE_DOT_ACCESS_WARNING", "VELLUMORIX_LAMA_MODEL_PATH", "PADDLE_PDX_CACHE_HOME", "HF_HOME",
)
TOKEN = os.environ.get("VELLUMORIX_OCR_TOKEN", "")
DEFAULTS = {
    "health": [{"status": 200, "body": {"ocr": True, "message": "", "model": "PP-OCRv5", "modelType": "mobile",
                                          "provider": "RapidOCR", "runtime": "ONNXRuntime"}}],
    "ocr": [{"status": 200, "body": {"status": "ok"}}],
}


def log(event, **fields):
    with open(os.path.join(HERE, "log.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps(dict(event=event, pid=os.getpid(), **fields)) + "\n")


def earlier_starts():
    try:
        with open(os.path.join(HERE, "log.jsonl"), encoding="utf-8") as f:
            return sum(1 for line in f if json.loads(line)["event"] == "start")
    except FileNotFoundError:
        return 0


def load_script():
    try:
        with open(os.path.join(HERE, "script.json"), encoding="utf-8") as f:
            script = json.load(f)
    except FileNotFoundError:
        return {}
    starts = script.get("starts")
    return starts[min(earlier_starts(), len(starts) - 1)] if starts else script


SCRIPT = load_script()
COUNTS = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, kind, request_body, **fields):
        log(kind, body=request_body, **fields)
        answers = SCRIPT.get(kind, DEFAULTS[kind])
        index = COUNTS.get(kind, 0)
        COUNTS[kind] = index + 1
        chosen = answers[min(index, len(answers) - 1)]
        if "body_hex" in chosen:
            payload = bytes.fromhex(chosen["body_hex"])
        elif isinstance(chosen.get("body"), str):
            payload = chosen["body"].encode("utf-8")
        else:
            payload = json.dumps(chosen.get("body")).encode("utf-8")
        self.send_response(chosen.get("status", 200))
        nonce = self.headers.get("X-Vellumorix-Nonce")
        if kind == "health" and nonce is not None:
            proof = hmac.new(TOKEN.encode(), nonce.encode(), hashlib.sha256).hexdigest()
            self.send_header("X-Vellumorix-Proof", proof)
        self.send_header("Content-Type", chosen.get("content_type", "application/json"))
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()
        if kind == "health" and COUNTS["health"] == SCRIPT.get("exit_after_health"):
            os._exit(0)

    def do_GET(self):
        self.answer("health", None)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        authorized = hmac.compare_digest(self.headers.get("Authorization", ""), f"Bearer {TOKEN}")
        self.answer("ocr", self.rfile.read(length).decode("utf-8"), authorized=authorized)

    def log_message(self, *args):
        pass


def main():
    extra = {}
    if SCRIPT.get("child"):
        extra["child"] = subprocess.Popen(["sleep", "300"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).pid
    log("start", cwd=HERE, env={name: os.environ.get(name) for name in VARIABLES}, token=TOKEN, **extra)
    print("scripted server starting", flush=True)
    if "exit_code" in SCRIPT:
        sys.exit(SCRIPT["exit_code"])
    if SCRIPT.get("listen") is False:
        threading.Event().wait()
    server = http.server.HTTPServer(("127.0.0.1", int(os.environ["VELLUMORIX_OCR_PORT"])), Handler)
    log("listening")
    server.serve_forever()


if __name__ == "__main__":
    main()
