#!/usr/bin/env python3
"""The layer check passes on the tree as it is and refuses each kind of planted fault, naming where and why."""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.environ.get("VH_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tools", "layers", "check_layers.py")

def append(text):
    return lambda original: (original or "") + text


def replace(old, new):
    return lambda original: original.replace(old, new, 1)


# (what is planted, file, how the file changes, words the report must contain)
CASES = [
    ("upward include", "src/kernel/strings/MString.cpp", append('\n#include "data/streams/MStream.h"\n'),
     ["src/kernel/strings/MString.cpp:", '"data/streams/MStream.h"', "layer kernel (rank 2)", "layer data (rank 4)"]),
    ("parameters reaching the plug-in core", "src/parameters/MParameter.cpp", append('\n#include "plugin/MPlugin.h"\n'),
     ["src/parameters/MParameter.cpp:", "layer parameters", "layer plug-in core"]),
    ("kernels reaching the audio layer", "src/audio/kernels/MKernelDispatch.cpp",
     append('\n#include "audio/scratch/MTemp.h"\n'),
     ["src/audio/kernels/MKernelDispatch.cpp:", "layer kernels", "layer audio"]),
    ("second library in a folder", "src/kernel/CMakeLists.txt",
     append("\nvh_library(vh_kernel_extra SOURCES MChar.cpp DEPS vh_kernel)\n"),
     ["src/kernel/CMakeLists.txt:", "defines 2 libraries"]),
    ("link to a higher layer", "src/data/CMakeLists.txt", replace("DEPS vh_kernel", "DEPS vh_parameters vh_kernel"),
     ["src/data/CMakeLists.txt:", "vh_data (layer data, rank 4) links vh_parameters", "(layer parameters, rank 7)"]),
    ("libraries in a cycle", "src/platform/processor/CMakeLists.txt",
     replace("SOURCES MProcessor.cpp", "SOURCES MProcessor.cpp DEPS vh_platform_threads"),
     ["libraries link in a cycle:", "vh_platform_processor", "vh_platform_threads"]),
    ("folder outside the table", "src/unlisted/MThing.h", append("#pragma once\n"),
     ["src/unlisted/MThing.h: its folder is in no row of the layer table"]),
]


def run(root):
    result = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        os.makedirs(tree)
        shutil.copy(os.path.join(ROOT, "ARCHITECTURE.md"), tree)
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(tree, "src"))
        code, output = run(tree)
        if code != 0:
            failures.append(f"the tree as it is fails the check:\n{output}")
        for what, relative, change, words in CASES:
            path = os.path.join(tree, relative)
            original = open(path, encoding="utf-8").read() if os.path.exists(path) else None
            text_new = change(original)
            if text_new == original:
                failures.append(f"{what}: nothing was planted in {relative}")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text_new)
            code, output = run(tree)
            if code != 1:
                failures.append(f"{what}: exit {code}, not 1:\n{output}")
            missing = [w for w in words if w not in output]
            if missing:
                failures.append(f"{what}: the report lacks {missing}:\n{output}")
            if original is None:
                os.remove(path)
                os.rmdir(os.path.dirname(path))
            else:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original)
        code, output = run(tree)
        if code != 0:
            failures.append(f"the restored tree fails the check:\n{output}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(CASES) + 2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
