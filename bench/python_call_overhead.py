"""The cost of one call into libtvr from Python: through cffi (ABI mode, as
the tevrin module binds it) and through a pybind11 module wrapping the same C
functions, compiled here. Prints Markdown rows (nanoseconds a call).
    python_call_overhead.py LIBTVR_DIR HEADER_DIR RECORDING.tvr"""

import os
import subprocess
import sys
import sysconfig
import tempfile
import timeit

import cffi
import pybind11

lib_dir, header_dir, recording = sys.argv[1:4]
work = tempfile.mkdtemp()
source = os.path.join(work, "ovh.cpp")
with open(source, "w") as out:
    out.write(
        """#include <pybind11/pybind11.h>
#include <tvr.h>
PYBIND11_MODULE(ovh, m) {
  m.def("pixel_bytes", [](int f) { return tvr_pixel_bytes(f); });
  m.def("duration", [](std::uintptr_t r) {
    tvr_info i; tvr_get_info(reinterpret_cast<tvr_reader*>(r), &i); return i.duration_ms; });
}
"""
    )
module = os.path.join(work, "ovh" + sysconfig.get_config_var("EXT_SUFFIX"))
subprocess.run(
    ["g++", "-O2", "-shared", "-fPIC", "-std=c++17", "-I" + pybind11.get_include(),
     "-I" + sysconfig.get_paths()["include"], "-I" + header_dir, source, "-o", module,
     "-L" + lib_dir, "-ltvr", "-Wl,-rpath," + lib_dir],
    check=True,
)
sys.path.insert(0, work)
import ovh  # noqa: E402

os.environ["TEVRIN_LIBTVR"] = os.path.join(lib_dir, "libtvr.so.1")
from tevrin._capi import ffi, lib  # noqa: E402

capi = lib()
out = ffi.new("tvr_reader**")
assert capi.tvr_open(recording.encode(), 0, out) == 0
reader = out[0]
info = ffi.new("tvr_info*")


def cffi_info():
    capi.tvr_get_info(reader, info)
    return info.duration_ms


address = int(ffi.cast("uintptr_t", reader))
n = 1_000_000
for name, a, b in (
    ("a call with an int (`tvr_pixel_bytes`)", lambda: capi.tvr_pixel_bytes(4), lambda: ovh.pixel_bytes(4)),
    ("a call filling a struct (`tvr_get_info`)", cffi_info, lambda: ovh.duration(address)),
):
    ta = min(timeit.repeat(a, number=n, repeat=5)) / n * 1e9
    tb = min(timeit.repeat(b, number=n, repeat=5)) / n * 1e9
    print(f"| {name} | {ta:.0f} | {tb:.0f} |")
