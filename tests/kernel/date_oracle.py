"""Oracle for calendar arithmetic, from Python's datetime. Each input line is a request:
  "ordinal Y M D"     -> the day count from 0001-01-01 (date.toordinal() - 1)
  "date N"            -> "Y M D" of the date N days after 0001-01-01 (date.fromordinal(N + 1))
  "text Y M D h m s u" -> the date, the time without and the time with six fraction digits, ISO 8601 style
"""
import datetime
import sys

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "ordinal":
        y, m, d = map(int, words[1:4])
        print(datetime.date(y, m, d).toordinal() - 1)
    elif words[0] == "date":
        d = datetime.date.fromordinal(int(words[1]) + 1)
        print(d.year, d.month, d.day)
    elif words[0] == "text":
        y, m, d, hh, mm, ss, us = map(int, words[1:8])
        t = datetime.datetime(y, m, d, hh, mm, ss, us)
        print(t.date().isoformat(), t.time().isoformat("seconds"), t.time().isoformat("microseconds"))
    else:
        sys.exit("unknown request " + words[0])
