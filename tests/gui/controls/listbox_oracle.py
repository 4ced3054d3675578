"""A model of a multi-selection list box's selection rules and drag moves.

Each input line: COUNT CURRENT ANCHOR SELECTED ACTION ARGS...
  SELECTED is a comma list of indexes ("-" for none); the rows are named 0 .. COUNT-1 in their first order.
  ACTION "click I MODS": a left press on row I; MODS "s" Shift, "c" Ctrl, "-" none.
  ACTION "drag T": a plain press on the current row, then the pointer dragged onto row T.
Each output line: SELECTED CURRENT ANCHOR ORDER, SELECTED by row name, ORDER the names by position.
"""
import sys


def click(state, i, mods):
    count = len(state["order"])
    i = min(i, count - 1)
    sel = state["sel"]
    name = state["order"][i]
    if "s" in mods:
        lo, hi = sorted((i, state["anchor"]))
        state["sel"] = {state["order"][k] for k in range(lo, hi + 1)}
        state["current"] = i
        return
    if "c" in mods:
        sel ^= {name}
    elif i == state["current"]:
        if name not in sel:
            state["sel"] = {name}
        elif len(sel) == count:
            state["sel"] = set()
    else:
        # A row already selected keeps the group (a child control may drag a selection as a whole).
        if name not in sel:
            state["sel"] = set()
        state["sel"].add(name)
    state["current"] = i
    state["anchor"] = i


def move(order, frm, to):
    item = order.pop(frm)
    order.insert(to, item)


def drag(state, t):
    click(state, state["current"], "-")
    order = state["order"]
    count = len(order)
    current = state["current"]
    if t == current:
        return
    d = t - current
    if d >= 0:
        limit = count - 1
        for i in range(count - 1, -1, -1):
            if order[i] in state["sel"]:
                p = min(max(min(i + d, limit), 0), count - 1)
                move(order, i, p)
                limit = p - 1
    else:
        limit = 0
        for i in range(count):
            if order[i] in state["sel"]:
                p = min(max(max(i + d, limit), 0), count - 1)
                move(order, i, p)
                limit = p + 1
    state["current"] = t
    state["anchor"] = t


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    count, current, anchor = int(f[0]), int(f[1]), int(f[2])
    sel = set() if f[3] == "-" else {int(x) for x in f[3].split(",")}
    state = {"order": list(range(count)), "sel": sel, "current": current, "anchor": anchor}
    if f[4] == "click":
        click(state, int(f[5]), f[6])
    elif f[4] == "drag":
        drag(state, int(f[5]))
    else:
        raise SystemExit("unknown action " + f[4])
    names = ",".join(str(x) for x in sorted(state["sel"])) or "-"
    print(names, state["current"], state["anchor"], ",".join(map(str, state["order"])))
