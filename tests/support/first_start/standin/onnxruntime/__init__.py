"""A stand-in for ONNX Runtime: the name and the CPU provider, for the import checks. The stand-in
RapidOCR does not run ONNX models, so nothing here does either."""

__version__ = "1.25.1"


def get_available_providers():
    return ["CPUExecutionProvider"]


def get_device():
    return "CPU"
