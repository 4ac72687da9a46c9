"""The local OCR server of Vellumorix.

Started by the desktop app with its settings in VELLUMORIX_* environment variables, it listens
on 127.0.0.1 at VELLUMORIX_OCR_PORT at once, loads the recognition engine in the background and
then answers GET /health and POST /ocr. See README.md beside this file."""

from __future__ import annotations

import logging
import os
import sys
import threading

from ocr_server.console import configure_console
from ocr_server.engine import EngineHost
from ocr_server.http_api import OcrHttpServer
from ocr_server.settings import TOKEN_VARIABLE, SettingsError, read_settings

log = logging.getLogger("ocr_server")


def _create_service(settings):
    # The imaging libraries and the engine load here, after the port is already open.
    from ocr_server.service import create_service

    return create_service(settings)


def main() -> int:
    configure_console()
    try:
        settings = read_settings()
    except SettingsError as error:
        log.error("%s", error)
        return 2
    # Read once: nothing the server or its libraries start may inherit the app's secret.
    os.environ.pop(TOKEN_VARIABLE, None)
    if not settings.token:
        # Without the app's secret nobody could use the server, and nobody could tell it is ours.
        log.error("%s is not set: only the app starts this server", TOKEN_VARIABLE)
        return 2
    host = EngineHost(settings.provider)
    try:
        server = OcrHttpServer(settings.port, host, settings.token)
    except OSError as error:
        log.error("Cannot listen on 127.0.0.1:%d: %s", settings.port, error)
        return 1
    log.info("Listening on http://127.0.0.1:%d (provider %s)", server.server_address[1], settings.provider)
    threading.Thread(target=host.load, args=(lambda: _create_service(settings),), name="engine-loader", daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.5)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
