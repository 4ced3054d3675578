"""Prints the golden vector that pins the byte scrambler's addend, mask and start key (kept in MArrayCypherTest.cpp).

Run with any Python 3; rerun only when a stored format deliberately changes its scrambler, which breaks old files.
"""

ADDEND, MASK, START_KEY = 0x4D, 0xB6, 0x5A

text = b"Scrambled resource bytes, stored since version 1."
key = START_KEY
out = bytearray()
for byte in text:
    out.append(byte ^ key)
    key = ((key + ADDEND) & 0xFF) ^ MASK
print(len(text), out.hex(), "%02x" % key)
