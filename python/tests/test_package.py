"""The installed module: the library linked in statically and kept private,
and every public name documented."""

import os
import re
import shutil
import subprocess

import pytest

import skrib
from skrib import _skrib
from conftest import REPO


def tool_output(*command):
    if not shutil.which(command[0]):
        pytest.fail(f"{command[0]} is needed (apt-get install binutils)")
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def test_only_the_entry_point_is_exported():
    exported = tool_output("nm", "-D", "--defined-only", _skrib.__file__).split()
    assert [s for s in exported if s.startswith(("skrib", "Py"))] == ["PyInit__skrib"]


def test_the_library_is_linked_in():
    needed = [line for line in tool_output("readelf", "-d", _skrib.__file__).splitlines()
              if "NEEDED" in line]
    assert needed and not any("skrib" in line for line in needed)


def test_public_names_are_documented():
    for name in skrib.__all__:
        obj = getattr(skrib, name)
        if callable(obj):
            assert obj.__doc__ and len(obj.__doc__) > 40, name
    for name in ("type", "literal", "url", "level", "list_type", "children", "sourcepos",
                 "table_alignments", "task_state", "heading_id", "math_display",
                 "footnote_label", "footnote_number"):
        assert getattr(skrib.Node, name).__doc__, name
    for name in ("append_child", "unlink", "walk", "render"):
        assert getattr(skrib.Node, name).__doc__, name


def test_version_is_the_library_version():
    with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
        version = re.search(r"project\(skrib VERSION ([0-9.]+)", f.read()).group(1)
    assert skrib.__version__ == version
