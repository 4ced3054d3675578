#!/usr/bin/env python3
"""Oracle for the MIDI the VST3 adapter makes of host values and notes.

Each input line is: KIND VALUE STATUS DATA1 DATA2, with VALUE a C99 hexadecimal float (the exact double the adapter
was given) and the message bytes in decimal. KIND is cc7 (controller 7), at (channel pressure), pb (pitch bend) or
note (a note on's velocity). Python's round (to nearest, ties to even) gives the expected data bytes; mido parses
the three bytes and must find the message type and channel the kind implies. Prints "ok" or the mismatches.
"""

import sys

import mido


def expected(kind, value):
    value = min(max(value, 0.0), 1.0)
    if kind == "cc7":
        return "control_change", 0xB0, 7, min(127, round(value * 127))
    if kind == "at":
        return "aftertouch", 0xD0, round(value * 127), 0
    if kind == "pb":
        bend = round(value * 16383)
        return "pitchwheel", 0xE0, bend & 0x7F, (bend >> 7) & 0x7F
    velocity = round(value * 127)
    return ("note_on" if velocity else "note_off"), (0x90 if velocity else 0x80), 60, velocity


def main():
    problems = []
    rows = 0
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        kind, value = parts[0], float.fromhex(parts[1])
        status, data1, data2 = (int(p) for p in parts[2:5])
        name, want_status, want1, want2 = expected(kind, value)
        if (status & 0xF0, data1, data2) != (want_status, want1, want2):
            problems.append(f"{kind} {value!r}: got {status:#x} {data1} {data2}, want {want_status:#x} {want1} {want2}")
        size = 2 if kind == "at" else 3
        message = mido.Message.from_bytes([status, data1, data2][:size])
        if message.type != name or message.channel != status & 0x0F:
            problems.append(f"{kind} {value!r}: mido reads {message}")
        rows += 1
    print("ok" if not problems and rows else "\n".join(problems) or "no rows")


if __name__ == "__main__":
    main()
