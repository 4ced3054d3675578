#!/usr/bin/env python3
"""Checks that the code keeps to the layer table of ARCHITECTURE.md.

The table under "## Layers" (columns rank, layer, folder, library, may also include) is the one list that the
document and this check share. The check fails, naming the file, the line and both layers, when
- a file under src/ includes a header of a higher layer (other than the headers its row allows),
- a src/**/CMakeLists.txt links a vh_ library of a higher layer, defines more than one library, or defines a library
  that is not its folder's,
- the libraries depend on each other in a cycle,
- a source folder is in no row of the table.

Usage: check_layers.py [--root DIR]   (default: the repository this script is in)
Exit status 0 when the tree keeps to the table, 1 with one line per fault otherwise, 2 when the table is unreadable.
"""

import argparse
import fnmatch
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LIBRARY_CALL = re.compile(r"\bvh_library\s*\(([^)]*)\)", re.S)


class Layer:
    def __init__(self, rank, name, folder, library, extra):
        self.rank = rank
        self.name = name
        self.folder = folder  # relative to the root, "src/..."
        self.library = library  # a name or a glob ("vh_platform_*")
        self.extra = extra  # include paths this layer may use above it


def cell(text):
    return text.strip().strip("`").strip()


def read_table(root):
    path = os.path.join(root, "ARCHITECTURE.md")
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    try:
        start = lines.index("## Layers")
    except ValueError:
        raise SystemExit(f"{path}: no '## Layers' section")
    layers = []
    in_table = False
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("| rank |"):
            in_table = True
            continue
        if not in_table:
            continue
        if not line.startswith("|"):
            if layers:
                break
            continue
        cells = line.strip().strip("|").split("|")
        if set(cells[0].strip()) <= set("-"):
            continue
        if len(cells) < 5:
            raise SystemExit(f"{path}: layer row with fewer than five columns: {line}")
        extra = [cell(x) for x in cells[4].split(",") if cell(x)]
        layers.append(Layer(int(cell(cells[0])), cell(cells[1]), cell(cells[2]), cell(cells[3]), extra))
    if not layers:
        raise SystemExit(f"{path}: the layer table has no rows")
    return layers


def layer_of(path, layers):
    """The layer whose folder is the longest prefix of path ("src/..."), or None."""
    best = None
    for layer in layers:
        prefix = layer.folder.rstrip("/") + "/"
        if path.startswith(prefix) and (best is None or len(layer.folder) > len(best.folder)):
            best = layer
    return best


def resolve_include(root, including, target):
    """The path ("src/...") an include names, or None for headers outside the source tree."""
    local = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if os.path.exists(os.path.join(root, local)):
        return local
    rooted = os.path.normpath(os.path.join("src", target))
    if "/" in target:
        return rooted
    return None


def check_includes(root, layers, faults):
    src = os.path.join(root, "src")
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            own = layer_of(path, layers)
            if own is None:
                faults.append(f"{path}: its folder is in no row of the layer table")
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve_include(root, path, m.group(1))
                    if target is None:
                        continue
                    other = layer_of(target, layers)
                    if other is None or other.rank <= own.rank:
                        continue
                    if m.group(1) in own.extra:
                        continue
                    faults.append(f"{path}:{number}: includes \"{m.group(1)}\": layer {own.name} (rank {own.rank}) "
                                  f"may not include layer {other.name} (rank {other.rank})")


def library_layer(name, layers):
    for layer in layers:
        if fnmatch.fnmatchcase(name, layer.library):
            return layer
    return None


def check_libraries(root, layers, faults):
    graph = {}
    src = os.path.join(root, "src")
    for folder, _, files in os.walk(src):
        if "CMakeLists.txt" not in files:
            continue
        cmake = os.path.relpath(os.path.join(folder, "CMakeLists.txt"), root)
        with open(os.path.join(root, cmake), encoding="utf-8") as f:
            text = f.read()
        calls = list(LIBRARY_CALL.finditer(text))
        if len(calls) > 1:
            faults.append(f"{cmake}: defines {len(calls)} libraries; one folder is one library")
        folder_layer = layer_of(os.path.relpath(folder, root) + "/", layers)
        for call in calls:
            line = text.count("\n", 0, call.start()) + 1
            words = re.sub(r"#[^\n]*", "", call.group(1)).split()
            name = words[0]
            own = library_layer(name, layers)
            if own is None:
                faults.append(f"{cmake}:{line}: library {name} is in no row of the layer table")
                continue
            if folder_layer is not own:
                where = folder_layer.name if folder_layer else "no layer"
                faults.append(f"{cmake}:{line}: library {name} (layer {own.name}) is defined in a folder of {where}")
            deps = [w for w in words[1:] if w.startswith("vh_")]
            graph.setdefault(name, set()).update(deps)
            for dep in deps:
                other = library_layer(dep, layers)
                if other is None:
                    faults.append(f"{cmake}:{line}: {name} links {dep}, which is in no row of the layer table")
                elif other.rank > own.rank:
                    faults.append(f"{cmake}:{line}: {name} (layer {own.name}, rank {own.rank}) links {dep} "
                                  f"(layer {other.name}, rank {other.rank})")
    # A cycle can only close within one layer once every link goes down or sideways; look for any.
    state = {}

    def visit(node, stack):
        state[node] = 1
        stack.append(node)
        for dep in sorted(graph.get(node, ())):
            if state.get(dep) == 1:
                cycle = stack[stack.index(dep):] + [dep]
                faults.append("libraries link in a cycle: " + " -> ".join(cycle))
            elif dep not in state:
                visit(dep, stack)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    args = parser.parse_args()
    try:
        layers = read_table(args.root)
    except SystemExit as error:
        print(error, file=sys.stderr)
        return 2
    faults = []
    check_includes(args.root, layers, faults)
    check_libraries(args.root, layers, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"layer check: {len(faults)} fault(s)")
        return 1
    print(f"layer check: {len(layers)} layers, every include and library keeps to the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
