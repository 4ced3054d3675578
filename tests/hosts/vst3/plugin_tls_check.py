#!/usr/bin/env python3
"""The plug-in library keeps its thread-locals in the static TLS block.

A host loads the library after its threads exist. Thread-locals of the dynamic models are then made on each
thread's first access by __tls_get_addr, which calls the heap: on a host's audio thread that is an allocation in the
first block. The initial-exec model puts them in the room the C library keeps for loaded libraries (512 bytes by
default, shared by every library a process loads), made when the library is loaded. Read with binutils' readelf.

Usage: plugin_tls_check.py LIBRARY      checks the library
       plugin_tls_check.py --planted    builds a small library with a dynamic-model thread-local and expects the
                                        check to refuse it
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The C library's room for loaded libraries' static thread-locals (glibc's rtld.optional_static_tls default).
MOST_BYTES = 512


def readelf(*args):
    tool = shutil.which("readelf")
    if tool is None:
        sys.exit("plugin_tls_check: readelf (binutils) is missing")
    return subprocess.run([tool, "-W", *args], check=True, capture_output=True, text=True).stdout


def faults(library):
    found = []
    segments = readelf("-l", library)
    tls = [line.split() for line in segments.splitlines() if line.split()[:1] == ["TLS"]]
    if not tls:
        return found  # no thread-locals at all
    size = int(tls[0][5], 16)
    if size > MOST_BYTES:
        found.append(f"the thread-local block is {size} bytes, more than the {MOST_BYTES} a loaded library may use")
    dynamic = readelf("-d", library)
    if not re.search(r"\(FLAGS\).*\bSTATIC_TLS\b", dynamic):
        found.append("the library is not marked STATIC_TLS")
    symbols = readelf("--dyn-syms", library)
    if re.search(r"\bUND\b.*\b__tls_get_addr\b", symbols):
        found.append("the library imports __tls_get_addr: some thread-local is made on a thread's first access")
    return found


def planted():
    compiler = shutil.which("cc")
    if compiler is None:
        sys.exit("plugin_tls_check: cc is missing")
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "planted.c")
        library = os.path.join(work, "planted.so")
        with open(source, "w") as f:
            f.write("__thread int counter;\nint next(void) { return ++counter; }\n")
        subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-o", library, source], check=True)
        found = faults(library)
        if not found:
            sys.exit("plugin_tls_check: a library with a dynamic-model thread-local passed the check")
        print("planted library refused: " + "; ".join(found))


def main():
    if sys.argv[1:] == ["--planted"]:
        planted()
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = faults(sys.argv[1])
    if found:
        sys.exit("plugin_tls_check: " + "; ".join(found))
    print(f"{sys.argv[1]}: static thread-locals only")


if __name__ == "__main__":
    main()
