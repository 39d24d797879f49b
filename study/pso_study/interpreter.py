"""What the study tools need of the Python that runs them: Debian's
python3 with numpy, matplotlib and scipy. A pyenv or conda python3 first on
PATH lacks them; the tools then say so in one line instead of a traceback.

API:
  require_libraries(tool): returns, or ends the process with status 1
"""

import importlib.util
import sys

LIBRARIES = (("numpy", "python3-numpy"), ("matplotlib", "python3-matplotlib"), ("scipy", "python3-scipy"))


def require_libraries(tool: str) -> None:
    missing = [name for name, _ in LIBRARIES if importlib.util.find_spec(name) is None]
    if sys.version_info < (3, 11):
        missing.insert(0, "tomllib (Python 3.11 or later)")
    if not missing:
        return
    sys.stderr.write(f"{tool}: this Python ({sys.executable or 'python3'}) has no {', '.join(missing)}: "
                     f"start {tool} with /usr/bin/python3, Debian's, with its packages "
                     f"{' '.join(package for _, package in LIBRARIES)} installed "
                     f"(apt-get install {' '.join(package for _, package in LIBRARIES)})\n")
    sys.exit(1)
