#!/usr/bin/env python3
"""Oracle for the MIDI packet lists the Audio Unit adapter core hands to a host's output callback.

Standard input is the list's bytes in hexadecimal. The layout is the platform's, read with struct: a 32-bit packet
count, then per packet a 64-bit time stamp, a 16-bit length and the data, the next packet straight after the data.
mido decodes each packet's data. Prints one line per packet, "TIME TYPE CHANNEL A B" (A and B the note and velocity,
or controller and value, or program and 0), then "size ok" when the packets end exactly at the end of the bytes.
"""

import struct
import sys

import mido


def main():
    data = bytes.fromhex(sys.stdin.read().strip())
    (count,) = struct.unpack_from("<I", data, 0)
    at = 4
    for _ in range(count):
        stamp, length = struct.unpack_from("<QH", data, at)
        at += 10
        message = mido.Message.from_bytes(list(data[at:at + length]))
        at += length
        if message.type in ("note_on", "note_off"):
            a, b = message.note, message.velocity
        elif message.type == "control_change":
            a, b = message.control, message.value
        elif message.type == "program_change":
            a, b = message.program, 0
        elif message.type == "pitchwheel":
            a, b = message.pitch, 0
        else:
            a, b = 0, 0
        print(stamp, message.type, message.channel, a, b)
    print("size ok" if at == len(data) else f"size {at} of {len(data)}")


if __name__ == "__main__":
    main()
