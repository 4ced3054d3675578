"""Oracle for the case-insensitive text hash: for each line of character codes on standard input, the 32-bit
one-at-a-time hash of the codes with A-Z folded to a-z."""
import sys

for line in sys.stdin:
    h = 0
    for c in map(int, line.split()):
        c = c + 32 if 65 <= c <= 90 else c
        h = (h + c) & 0xFFFFFFFF
        h = (h + (h << 10)) & 0xFFFFFFFF
        h ^= h >> 6
    h = (h + (h << 3)) & 0xFFFFFFFF
    h ^= h >> 11
    print((h + (h << 15)) & 0xFFFFFFFF)
