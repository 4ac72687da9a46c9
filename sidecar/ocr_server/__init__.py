"""The local OCR server: recognition, text colours and sizes, and text erasure behind a small
HTTP interface on the loopback address. `server.py` beside this package is the entry point."""
