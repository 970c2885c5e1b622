"""The README's Python example, taken from the README itself, runs and draws its picture."""
import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE


def test_the_readme_example_draws_the_digits(tmp_path):
    pytest.importorskip("matplotlib")
    text = (SOURCE / "README.md").read_text()
    section = text[text.index("## From Python"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    import affimap
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=os.path.dirname(os.path.dirname(affimap.__file__)))
    subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, check=True)
    png = (tmp_path / "digits-map.png").read_bytes()
    assert png.startswith(b"\x89PNG") and len(png) > 10000
