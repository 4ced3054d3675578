# Relative paths by Python's posixpath, one "target base" pair per input line.
import posixpath
import sys

for line in sys.stdin:
    a, b = line.split()
    print(posixpath.relpath(a, b))
