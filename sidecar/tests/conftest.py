import sys
from pathlib import Path

# The server's package (beside server.py) and the test helpers import as top-level modules.
HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent), str(HERE)]
