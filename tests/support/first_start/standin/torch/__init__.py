"""A stand-in for PyTorch, for tests of precise erasure: it imports, which is all the engine's
readiness check asks, and, like PyTorch, refuses to load a model file that is not a TorchScript
archive (a zip). It runs no model, so it refuses a real archive too."""

import types
import zipfile

__version__ = "2.5.1"


def _load_torchscript(path, map_location=None):
    if not zipfile.is_zipfile(path):
        raise RuntimeError("PytorchStreamReader failed reading zip archive: failed finding central directory")
    raise RuntimeError("the stand-in PyTorch runs no TorchScript models")


jit = types.SimpleNamespace(load=_load_torchscript)
