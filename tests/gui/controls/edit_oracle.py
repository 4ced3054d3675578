"""Independent models of the edit field's text rules, for the edit and keyboard tests.

Reads one JSON object on standard input and writes one JSON object:
  {"advances": {"<code>": px, ...}, "lines": [[text, width, wrap], ...],
   "words": [[text, cursor], ...], "capitals": [[text, cursor, selection_first_or_-1], ...]}
answers one text line per case, in this order: "L start:length start:length ..." per lines case, "W left right"
per words case, "C 1" or "C 0" (capital kept) per capitals case.

Lines: without wrapping lines end only at line feeds (a text ending in one has an empty last line); with wrapping
each line takes the characters that fit by whole words (a blank at the break and a line feed are taken, the line
feed not counted in the line), at least one character. Words: Ctrl+Left goes to the largest p in 1..cursor-1 whose
preceding character is a blank (code <= 32), else 0; Ctrl+Right to the smallest p in cursor+1..len-1 whose
character is a blank, else the length. Capitals: walking back from before the insertion point, a letter or digit
means lower case, '.', '!' or '?' (or the start) means the capital stays; anything else is passed over.
"""
import json
import sys


def fit(text, width, adv):
    used = 0
    brk = None
    for i, ch in enumerate(text):
        c = ord(ch)
        if ch == "\n":
            return i + 1
        if c <= 32:
            brk = i + 1
            if ch not in " \t":
                continue
        a = adv.get(str(c), 0)
        if used + a > width:
            return brk if brk is not None else i
        used += a
    return len(text)


def lines(text, width, wrap, adv):
    out = []
    if text and not wrap:
        start = 0
        parts = text.split("\n")
        for p in parts:
            out.append([start, len(p)])
            start += len(p) + 1
    elif text:
        start, remaining = 0, len(text)
        while remaining > 0:
            n = min(max(fit(text[start:], width, adv), 1), remaining)
            line = [start, n]
            start += n
            remaining -= n
            if text[start - 1] == "\n":
                line[1] = n - 1
                out.append(line)
                if remaining == 0:
                    out.append([start, 0])
                    break
                continue
            out.append(line)
    return out or [[0, 0]]


def words(text, cursor):
    left = 0
    for p in range(cursor - 1, 0, -1):
        if ord(text[p - 1]) <= 32:
            left = p
            break
    right = len(text)
    for p in range(cursor + 1, len(text)):
        if ord(text[p]) <= 32:
            right = p
            break
    return [left, right]


def capital(text, cursor, first):
    i = (first if first >= 0 else cursor) - 1
    while i >= 0:
        ch = text[i]
        if ch.isascii() and ch.isalnum():
            return False
        if ch in ".!?":
            return True
        i -= 1
    return True


def main():
    q = json.load(sys.stdin)
    adv = q.get("advances", {})
    out = []
    for t, w, wr in q.get("lines", []):
        out.append("L " + " ".join("%d:%d" % (a, b) for a, b in lines(t, w, wr, adv)))
    for t, c in q.get("words", []):
        out.append("W %d %d" % tuple(words(t, c)))
    for t, c, f in q.get("capitals", []):
        out.append("C %d" % (1 if capital(t, c, f) else 0))
    sys.stdout.write("\n".join(out) + "\n")


main()
