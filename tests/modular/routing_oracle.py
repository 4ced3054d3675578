"""An independent model of the modular host's routing rules.

Reads on standard input a JSON list of cases {"grid": ..., "program": ...}; "grid" describes lines, buses, the line
outputs and the slots (line, slot, kind input count, input count, input indexes and steals, output count, enabled,
latency); "program" is what the C++ compiler produced. Compiles every grid itself and prints "OK <cases>" when all
programs agree, otherwise the first differing case with both programs.
"""

import json
import sys

SLOTS = 16


def initialize(x, line, lines):
    """The slot's masks from its line: outputs on consecutive lines, inputs from its indexes."""
    x["maskOut"] = 0
    x["outIndex"] = []
    for j in range(x["outputCount"]):
        t = (line + j) % lines
        x["outIndex"].append(t)
        x["maskOut"] |= 1 << t
    x["maskIn"] = 0
    x["maskSteal"] = 0
    first = line
    for k in range(x["inputCount"]):
        index = x["inputIndex"][k]
        s = index if 0 <= index < lines else line
        if x["kind"] == 2 and k == 1 and index == -1:
            s = first
        if k == 0:
            first = s
        x["maskIn"] |= 1 << s
        if x["inputSteal"][k] == 1:
            x["maskSteal"] |= 1 << s


def compile_grid(g):
    lines = g["lines"]
    in_buses = g["inputBuses"]
    out_buses = g["outputBuses"]
    cells = {}
    for x in g["slots"]:
        x = dict(x)
        x["active"] = x["enabled"]
        cells[(x["line"], x["slot"])] = x
    program = {"processors": [], "mixes": [], "passInput": False, "latency": 0}
    if not any(x["active"] for x in cells.values()):
        program["passInput"] = True
        return program

    live = [0] * (SLOTS + 1)
    stolen = [0] * (SLOTS + 1)
    written = [0] * (SLOTS + 1)

    def backward(at_output):
        live[SLOTS] = at_output
        for c in range(SLOTS - 1, -1, -1):
            live[c] = stolen[c] = written[c] = 0
            for l in range(lines):
                x = cells.get((l, c))
                if x and x["active"]:
                    initialize(x, l, lines)
                    if x["maskOut"] & live[c + 1]:
                        live[c] |= x["maskIn"]
                        stolen[c] |= x["maskSteal"]
                        written[c] |= x["maskOut"]
                else:
                    live[c] |= live[c + 1] & (1 << l)

    outputs_on = sum(1 << l for l in range(lines) if g["outputs"][l])
    backward(outputs_on)
    if in_buses < 1:
        carried = 0
        for c in range(SLOTS):
            before = carried
            for l in range(lines):
                x = cells.get((l, c))
                if not x or not x["active"]:
                    continue
                if (x["maskIn"] & ~before) or (x["maskIn"] == 0 and x["kind"] != 0):
                    x["active"] = False
                    carried &= ~x["maskOut"]
                else:
                    carried |= x["maskOut"]
            live[c + 1] &= carried
        backward(live[SLOTS])

    source = [(-1, -1)] * lines
    entry_lines = set()
    for i in range(in_buses):
        if in_buses < 2:
            e = 0
        elif in_buses == 2:
            e = 0 if i == 0 else 3
        else:
            e = i if i < in_buses else 0
        if e < lines:
            source[e] = (e, -1)
            entry_lines.add(e)
    for l in range(1, lines):
        if l not in entry_lines:
            source[l] = source[l - 1]

    def bus_of(e):
        if e < 0 or in_buses < 2:
            return 0
        if in_buses == 2:
            return 1 if e == 3 else 0
        return e % in_buses

    processed_at = [-1] * lines
    select = [0] * lines
    producer = [None] * lines
    producer_output = [0] * lines
    line_read = [False] * lines
    total = 0
    for c in range(SLOTS):
        next_source = list(source)
        next_processed = list(processed_at)
        latency_of = [0] * lines
        written[c] = 0
        column_max = 0
        last = None
        for l in range(lines):
            x = cells.get((l, c))
            if not x or not x["active"] or not (x["maskOut"] & live[c + 1]):
                continue
            if not (x["maskIn"] & live[c]) and x["kind"] != 0:
                continue
            written[c] |= x["maskOut"]
            p = {"line": l, "slot": c, "inputs": [], "outputs": [], "compensation": None}
            program["processors"].append(p)
            last = p
            lat = max(0, x["latency"])
            column_max = max(column_max, lat)
            previous = l
            for k in range(x["inputCount"]):
                index = x["inputIndex"][k]
                s = index if 0 <= index < lines else l
                if index < 0 and k > 0 and x["kind"] == 2:
                    s = previous
                previous = s
                if source[s][1] >= 0:
                    frm = source[s][0]
                    line_read[frm] = True
                    p["inputs"].append({"line": frm, "buffer": select[frm]})
                else:
                    p["inputs"].append({"bus": bus_of(source[s][0])})
            for j in range(x["outputCount"]):
                o = x["outIndex"][j]
                latency_of[o] = lat
                producer[o] = p
                producer_output[o] = j
                line_read[o] = False
                p["outputs"].append({"line": o, "buffer": 1 - select[o]})
            for b in range(lines):
                if x["maskOut"] & (1 << b):
                    next_source[b] = (b, c)
                    next_processed[b] = c
        for b in range(lines):
            if written[c] & (1 << b):
                select[b] ^= 1
        if column_max > 0:
            delays = []
            buses = []
            for l in range(lines):
                delays.append(column_max - latency_of[l])
                if next_source[l][1] >= 0:
                    buses.append(-1)
                else:
                    buses.append(bus_of(next_source[l][0]))
                    next_source[l] = (l, c)
            last["compensation"] = {"delays": delays, "inputBus": buses}
            total += column_max
        live[c + 1] &= (live[c] & ~stolen[c]) | written[c]
        source = next_source
        processed_at = next_processed

    def mix(l):
        frm = source[l][0]
        program["mixes"].append([frm, select[frm], l])

    if out_buses == 1:
        direct = False
        for l in range(lines):
            if not (live[SLOTS] & (1 << l)) or (l != 0 and processed_at[l] == -1):
                continue
            if total > 0 or direct or line_read[l]:
                mix(l)
                continue
            direct = True
            if l == 0 and producer[0] is None:
                if in_buses > 0:
                    program["passInput"] = True
            else:
                producer[l]["outputs"][producer_output[l]] = {"bus": 0}
    elif out_buses > 1:
        for l in range(lines):
            if not (live[SLOTS] & (1 << l)) or processed_at[l] < 0 or producer[l] is None:
                continue
            if total > 0 or line_read[l] or l >= out_buses:
                mix(l)
            else:
                producer[l]["outputs"][producer_output[l]] = {"bus": l}
    program["latency"] = total
    return program


def main():
    cases = json.load(sys.stdin)
    for number, case in enumerate(cases):
        expected = compile_grid(case["grid"])
        if expected != case["program"]:
            print("case", number)
            print("grid", json.dumps(case["grid"]))
            print("oracle", json.dumps(expected))
            print("ours  ", json.dumps(case["program"]))
            return
    print("OK", len(cases))


main()
