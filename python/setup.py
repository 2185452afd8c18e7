"""Builds the skrib extension module against the library in the enclosing
source tree, linked statically.

The library is built with CMake in the same Release configuration as the
native build, so the module converts as fast as the native library does.
Set SKRIB_SOURCE_DIR when this directory is not inside a skrib checkout, and
SKRIB_BUILD_JOBS to change the number of parallel compiler jobs (4).
SKRIB_SANITIZE=1 builds both under AddressSanitizer and UBSan, for tests run
with the sanitizer runtime preloaded (.ci/python.sh does)."""

import os
import re
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.environ.get("SKRIB_SOURCE_DIR") or os.path.join(HERE, ".."))
SANITIZE = os.environ.get("SKRIB_SANITIZE") == "1"
SANITIZER_FLAGS = ["-fsanitize=address,undefined", "-fno-sanitize-recover=all",
                   "-fno-omit-frame-pointer"] if SANITIZE else []


def library_version():
    try:
        with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            found = re.search(r"project\(skrib VERSION ([0-9.]+)", f.read())
    except OSError:
        found = None
    if not found:
        raise SystemExit(
            f"skrib: no skrib source tree at {ROOT}; set SKRIB_SOURCE_DIR to a checkout"
        )
    return found.group(1)


class build_with_library(build_ext):
    def finalize_options(self):
        super().finalize_options()
        # One C file: always rebuilt, so that a sanitizer build and a plain
        # one never pass for each other; CMake keeps the library incremental.
        self.force = True

    def build_extension(self, ext):
        ext.extra_objects = [self.build_static_library()]
        super().build_extension(ext)

    def build_static_library(self):
        cmake = shutil.which("cmake")
        if not cmake:
            raise SystemExit("skrib: building the module needs CMake (apt-get install cmake)")
        build_dir = os.path.join(
            os.path.abspath(self.build_temp), "libskrib-asan" if SANITIZE else "libskrib"
        )
        jobs = os.environ.get("SKRIB_BUILD_JOBS", "4")
        subprocess.check_call(
            [
                cmake, "-S", ROOT, "-B", build_dir,
                "-DCMAKE_BUILD_TYPE=" + ("Debug" if SANITIZE else "Release"),
                "-DSKRIB_SANITIZE=" + ("ON" if SANITIZE else "OFF"),
                "-DSKRIB_BUILD_TESTS=OFF",
                "-DSKRIB_BUILD_TOOLS=OFF",
                "-DSKRIB_BUILD_BENCH=OFF",
                "-DSKRIB_INSTALL=OFF",
            ]
        )
        subprocess.check_call(
            [cmake, "--build", build_dir, "--target", "skrib_static", "--parallel", jobs]
        )
        return os.path.join(build_dir, "libskrib.a")


setup(
    name="skrib",
    version=library_version(),
    description="CommonMark to HTML, XML, CommonMark, man and LaTeX, and a document tree",
    packages=["skrib"],
    package_data={"skrib": ["__init__.pyi", "py.typed"]},
    ext_modules=[
        Extension(
            "skrib._skrib",
            sources=["src/skribmodule.c"],
            include_dirs=[os.path.join(ROOT, "include")],
            extra_compile_args=["-Wall", "-Wextra"] + SANITIZER_FLAGS,
            # Only the module's entry point is exported; the library stays private.
            extra_link_args=["-Wl,--exclude-libs,ALL"] + SANITIZER_FLAGS,
        )
    ],
    cmdclass={"build_ext": build_with_library},
    python_requires=">=3.8",
    zip_safe=False,
)
