#!/usr/bin/env python3
"""Static checks of the kernel builds, over every object of the three kernel object libraries (every family):

- compile flags (from compile_commands.json): -ffp-contract=off, no fast-math, no LTO; the Default build without any
  instruction-set flag, the AVX2 and AVX512 builds with exactly -mavx2 -mfma; no instruction-set flag anywhere else;
  kernel tests compiled with -ffp-contract=off;
- machine code (objdump -d): the Default build uses no VEX or EVEX encoding, no ymm/zmm register and nothing beyond
  SSE2; the 8-wide builds use no EVEX encoding, no zmm, opmask or upper-16 vector register;
- symbols (nm): every weak symbol of an 8-wide object lies in its build's namespace (otherwise the linker may pick
  that copy for a Default caller), and every global function is a public build or lies in the namespace.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys

BUILDS = ("Default", "AVX2", "AVX512")
NAMESPACE = {b: "MKernels_" + b for b in BUILDS}

ISA_FLAG = re.compile(
    r"^-m(arch=|tune=native|avx|fma|sse3|ssse3|sse4|f16c|bmi|lzcnt|popcnt|xop|aes|pclmul|sha|gfni|vaes|vpclmul|adx"
    r"|movbe|amx|evex512|apx)"
)
UNSAFE_MATH = re.compile(
    r"^(-ffast-math|-Ofast|-funsafe-math-optimizations|-ffinite-math-only|-fassociative-math|-freciprocal-math"
    r"|-fno-signed-zeros|-flto.*)$"
)

# Instructions beyond SSE2 (SSE3, SSSE3, SSE4, POPCNT, BMI and friends), as objdump names them.
BEYOND_SSE2 = re.compile(
    r"^(addsubp[sd]|h(add|sub)p[sd]|lddqu|movddup|movs[lh]dup|fisttp\w*|monitor|mwait|pabs[bwd]|palignr"
    r"|ph(add|sub)(w|d|sw)|pmaddubsw|pmulhrsw|pshufb|psign[bwd]|blendv?p[sd]|dpp[sd]|extractps|insertps|movntdqa"
    r"|mpsadbw|packusdw|pblend(vb|w)|pcmpeqq|pextr[bdq]|pinsr[bdq]|pm(ax|in)(sb|sd|ud|uw)|pmov[sz]x\w+|pmuldq"
    r"|pmulld|ptest|round[ps][sd]|phminposuw|pcmp[ei]str[im]|pcmpgtq|crc32[bwlq]?"
    r"|(andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|rorx|sarx|shlx|shrx|mulx|popcnt|lzcnt|tzcnt|movbe)[wlq]?)$"
)
# VMX instructions also start with 'v' but are no vector code.
VMX = {"vmcall", "vmlaunch", "vmresume", "vmxoff", "vmxon", "vmread", "vmwrite", "vmptrld", "vmptrst", "vmclear",
       "vmfunc", "verr", "verw"}
# Mnemonics that exist only with an EVEX encoding (AVX-512 and later).
EVEX_ONLY = re.compile(
    r"^(vperm[it]2\w+|vpternlog[dq]|vrndscale\w+|vrcp(14|28)\w+|vrsqrt(14|28)\w+|vexp2\w+|vgetexp\w+|vgetmant\w+"
    r"|vscalef\w+|vfixupimm\w+|vrange\w+|vreduce\w+|vfpclass\w+|vp?compress\w+|vp?expand\w+|vpconflict\w+"
    r"|vplzcnt\w+|vpopcnt\w+|vpmullq|vpabsq|vpm(ax|in)[su]q|vpsra(v)?q|vpro[lr]v?[dq]"
    r"|vpmov(q[bwd]|d[bw]|wb|u?s[qdw][bwd])|vpmov\w+2m|vpmovm2\w+|vptestn?m\w+|vpbroadcastm\w+"
    r"|v(extract|insert|broadcast)[if](32x2|32x4|64x2|32x8|64x4)|valign[dq]|vpcmpu?[bwdq]|vcvt\w*2u\w+|vcvtu\w+"
    r"|vcvtt?p[sd]2qq|vcvtqq2p[sd]|vdbpsadbw|vperm[wb]|vpmultishiftqb|vps(ll|rl|ra)vw|vpsh[lr]dv?\w+"
    r"|vpmadd52\w+|v?(gather|scatter)pf\w+|vp?scatter\w+|vdpbf16ps|vcvtne2?ps2bf16|vp2intersect\w+|k\w+)$"
)
PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "notrack", "bnd", "data16", "addr32", "cs", "ds", "es",
            "ss", "fs", "gs", "{vex}", "{vex3}", "{load}", "{store}"}
LEGACY_PREFIX_BYTES = {"26", "2e", "36", "3e", "64", "65", "67"}


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def instructions(objdump, path):
    """Yields (function, address, first opcode byte after segment/address prefixes, mnemonic, operands)."""
    function = "?"
    for line in run([objdump, "-d", "-w", path]).splitlines():
        label = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if label:
            function = label.group(1)
            continue
        parts = line.split("\t")
        if len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        raw = parts[1].split()
        while raw and raw[0] in LEGACY_PREFIX_BYTES:
            raw.pop(0)
        tokens = parts[2].split()
        evex_marked = "{evex}" in tokens
        while tokens and (tokens[0] in PREFIXES or tokens[0].startswith("rex")):
            tokens.pop(0)
        if not tokens:
            continue
        lead = "62" if evex_marked else (raw[0] if raw else "")
        yield function, parts[0].strip(), lead, tokens[0], " ".join(tokens[1:])


def check_code(objdump, path, build):
    problems = []
    for function, address, lead, mnemonic, operands in instructions(objdump, path):
        where = f"{os.path.basename(path)} {function} {address} {mnemonic} {operands}"
        if lead == "62":
            problems.append(f"EVEX-encoded instruction: {where}")
        if re.search(r"%zmm|%k[0-7]\b|%[xy]mm(1[6-9]|2[0-9]|3[01])\b", operands):
            problems.append(f"zmm, opmask or upper vector register: {where}")
        if EVEX_ONLY.match(mnemonic):
            problems.append(f"EVEX-only instruction: {where}")
        if build == "Default":
            if lead in ("c4", "c5") or (mnemonic.startswith("v") and mnemonic not in VMX):
                problems.append(f"VEX instruction in the Default build: {where}")
            if "%ymm" in operands:
                problems.append(f"ymm register in the Default build: {where}")
            if BEYOND_SSE2.match(mnemonic):
                problems.append(f"instruction beyond SSE2 in the Default build: {where}")
    return problems


def in_namespace(mangled, namespace):
    # Nested names, possibly behind the special-name prefixes of guard variables, vtables, typeinfo, TLS wrappers,
    # local entities and template parameter objects of the build's own types: _ZN13MKernels_AVX2..., _ZNK...,
    # _ZGVN..., _ZZN..., _ZTAXtlN... .
    source_name = f"{len(namespace)}{namespace}"
    return re.match(rf"^_Z(GV|T[VISHW]|Z|TAXtl)?N[rVKRO]*{source_name}", mangled) is not None


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def check_symbols(nm, path, build):
    namespace = NAMESPACE[build]
    suffix = "_" + build
    offending = []
    for line in run([nm, "-P", "--defined-only", path]).splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        mangled, kind = fields[0], fields[1]
        if mangled.startswith("DW.ref.") or mangled == "__clang_call_terminate":
            continue  # the personality reference and clang's terminate helper hold no vector code
        if kind in ("W", "V", "u") and build != "Default" and not in_namespace(mangled, namespace):
            offending.append((mangled, kind, f"weak symbol outside {namespace}"))
        elif kind == "T" and not in_namespace(mangled, namespace):
            # A public build is a function of global scope named <stem>_<build>: _Z<length><name>...
            public = re.match(r"^_Z(\d+)", mangled)
            name = mangled[len(public.group(0)) :][: int(public.group(1))] if public else mangled
            if not name.endswith(suffix):
                offending.append((mangled, kind, f"global function neither a public build nor in {namespace}"))
    readable = demangle([m for m, _, _ in offending])
    return [f"{why}: {os.path.basename(path)}: {readable.get(m, m)} ({m}, {k})" for m, k, why in offending]


def command_flags(entry):
    return shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])


def output_of(entry, flags):
    if "output" in entry:
        out = entry["output"]
    elif "-o" in flags:
        out = flags[flags.index("-o") + 1]
    else:
        return None
    return os.path.normpath(os.path.join(entry["directory"], out))


def check_flags(compile_commands, objects, source_dir):
    problems = []
    kernel_objects = {os.path.normpath(o): b for b, paths in objects.items() for o in paths}
    seen = set()
    for entry in json.load(open(compile_commands)):
        flags = command_flags(entry)
        output = output_of(entry, flags)
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        build = next((b for b in BUILDS if f"-DMKERNEL_BUILD_{b}=1" in flags), None)
        isa = [f for f in flags if ISA_FLAG.match(f)]
        contract = [f for f in flags if f.startswith("-ffp-contract=")]
        where = os.path.relpath(source, source_dir)
        if output in kernel_objects:
            seen.add(output)
            if build != kernel_objects[output]:
                problems.append(f"{where}: object of the {kernel_objects[output]} build compiled as {build}")
        if build:
            if not contract or contract[-1] != "-ffp-contract=off":
                problems.append(f"{where} ({build}): not compiled with -ffp-contract=off")
            unsafe = [f for f in flags if UNSAFE_MATH.match(f)]
            if unsafe:
                problems.append(f"{where} ({build}): {' '.join(unsafe)}")
            expected = [] if build == "Default" else ["-mavx2", "-mfma"]
            if sorted(isa) != sorted(expected):
                problems.append(f"{where} ({build}): instruction-set flags {isa}, expected {expected}")
        elif isa:
            problems.append(f"{where}: instruction-set flags {isa} outside the kernel builds")
        if os.path.relpath(source, source_dir).startswith(os.path.join("tests", "audio", "kernels")):
            if not contract or contract[-1] != "-ffp-contract=off":
                problems.append(f"{where}: kernel test not compiled with -ffp-contract=off")
    for missing in sorted(set(kernel_objects) - seen):
        problems.append(f"no compile command for {missing}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objects", action="append", required=True, help="BUILD=object|object|...")
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args()

    objects = {}
    for item in args.objects:
        build, _, paths = item.partition("=")
        objects[build] = [p for p in paths.split("|") if p]
    problems = []
    if sorted(objects) != sorted(BUILDS):
        problems.append(f"expected objects of the builds {BUILDS}, got {sorted(objects)}")
    counts = {b: len(p) for b, p in objects.items()}
    if len(set(counts.values())) != 1 or 0 in counts.values():
        problems.append(f"every family must be in every build: objects per build {counts}")
    problems += check_flags(args.compile_commands, objects, args.source_dir)
    for build, paths in objects.items():
        for path in paths:
            problems += check_code(args.objdump, path, build)
            problems += check_symbols(args.nm, path, build)

    for p in problems:
        print(p)
    total = sum(counts.values())
    print(f"{total} kernel objects checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
