# Reference for reverb settings generation, independent of our code: every sequence draws from glibc's jrand48 on
# a state of its own (loaded as seed48 loads one), the primes come from a sieve, the magnitude orders from Python's
# stable sorted(key=abs), ln(0.001) from math.log.
#
# Input (stdin): one case per line, "key=value" words; doubles as C99 hexadecimal floats. Keys: the generator fields
# by their record names, channels, A, B, D (the requirements), unlimited (1: no bound on derived delays).
# Output: per channel one line "delays a b decay random": the delays as decimal numbers joined by ",", the
# coefficients as float bit patterns in hex joined by ",", decayPerSample as double bits in hex, the reseeded
# state in hex. A line "end" closes each case.
import bisect, ctypes, ctypes.util, math, struct, sys

libc = ctypes.CDLL(ctypes.util.find_library('c'))
libc.jrand48.restype = ctypes.c_long


def sieve(n):
    flags = bytearray([1]) * (n + 1)
    flags[0] = flags[1] = 0
    for i in range(2, int(n ** 0.5) + 1):
        if flags[i]:
            flags[i * i::i] = bytearray(len(range(i * i, n + 1, i)))
    return [i for i in range(n + 1) if flags[i]]


PRIMES = sieve(104729)
assert len(PRIMES) == 10000


class Sequence:
    def __init__(self, seed):
        seed &= 0xFFFFFFFF
        self.state = (ctypes.c_ushort * 3)(seed & 0xFFFF, seed >> 16, 0)

    def raw(self):
        r = libc.jrand48(self.state) & 0xFFFFFFFF
        return 0 if r == 0xFFFFFFFF else r

    def unit(self):
        return self.raw() * (2.0 ** -32 + 2.0 ** -64)

    def signed(self):
        return self.raw() * (2.0 ** -31 + 2.0 ** -63) - 1.0


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def f32bits(x):
    return '%x' % struct.unpack('<I', struct.pack('<f', x))[0]


def nearest(x):
    if x != x:
        return 0
    if x >= 2147483647.0:
        return 2147483647
    if x <= -2147483648.0:
        return -2147483648
    return round(x)  # ties to even


def round_up(n):
    if n > 10006:
        return n
    if n <= 2:
        return 2
    return PRIMES[bisect.bisect_left(PRIMES, n)]


def truncated_index(x, limit):
    if not x > 0:
        return 0
    return limit if x >= limit else int(x)


def order(values, k, key):
    if k < 1 or k > 8 or len(values) < 2:
        return values
    up = k <= 4
    sets = k if up else k - 4
    values = sorted(values, key=key, reverse=not up)
    h = len(values) // sets
    if sets >= 2 and h >= 2:
        values = [values[j + i * sets] for j in range(sets) for i in range(h)] + values[sets * h:]
    return values


def coefficients(n, previous, width, shape, k, seed):
    if previous is not None and width < 1e-10:
        return list(previous[:n])
    draws = Sequence(seed)
    f = 2.0 ** shape
    values = []
    for _ in range(n):
        x = draws.signed()
        v = x if (f == 1.0 or x == 0.0) else math.copysign(abs(x) ** f, x)
        values.append(f32(max(-1.0, min(1.0, v))))
    values = order(values, k, abs)
    if previous is not None and width < 0.9999999999:
        values = [f32(p + (v - p) * width) for v, p in zip(values, previous)]
    return values


def delays(n, g, previous, seed, unlimited):
    w = g['delayWidth'] ** 2
    scale = (1.0 if g['fixedRate'] else g['sampleRate'] / 48000.0) * (2.0 * g['size'] + 0.05)
    draws = Sequence(seed)
    if previous is not None and not g['independentDelays'] and w < 0.9999999999:
        limit = round_up(nearest(2.0 * round_up(nearest(12437 * scale))))
        result = [round_up(nearest(p * 2.0 ** (draws.signed() * w))) for p in previous]
        return result if unlimited else [min(d, limit) for d in result]
    lowest = truncated_index(g['delayMin'] * 1229, 9999)
    span = truncated_index(g['delayMax'] * 1229, 9999) - lowest
    f = 2.0 ** g['delayShape']
    scaled = not abs(scale - 1.0) < 1e-10
    result = []
    for i in range(n):
        u = draws.unit()
        j = min(9999, max(0, lowest + nearest((u if f == 1.0 else u ** f) * span)))
        if i > 0 and j <= 9998:
            while j < 9999 and PRIMES[j] in result:
                j += 1
        t = PRIMES[j]
        result.append(round_up(nearest(t * scale)) if scaled else t)
    result = order(result, g['delayOrder'], None)
    if previous is not None and w < 0.9999999999:
        result = [round_up(nearest(p + (d - p) * w)) for d, p in zip(result, previous)]
    return result


INTS = {'independentDelays', 'seedWithIndex', 'fixedRate', 'seed', 'delayOrder', 'coefficientAOrder',
        'coefficientBOrder', 'channels', 'A', 'B', 'D', 'unlimited'}

for line in sys.stdin:
    if not line.strip():
        continue
    g = {}
    for word in line.split():
        key, value = word.split('=')
        g[key] = int(value) if key in INTS else float.fromhex(value)
    previous = None
    for channel in range(g['channels']):
        offset = 1024 * channel
        seed = g['seed'] & 0xFFFFFFFF
        state = ((offset if g['seedWithIndex'] else 0) ^ seed ^ 0x0AAAAAAA) & 0xFFFFFFFF
        a = coefficients(g['A'], previous and previous[1], g['coefficientAWidth'], g['coefficientAShape'],
                         g['coefficientAOrder'], seed ^ offset ^ 0x7777777) if g['A'] else []
        b = coefficients(g['B'], previous and previous[2], g['coefficientBWidth'], g['coefficientBShape'],
                         g['coefficientBOrder'], seed ^ offset ^ 0x3333333) if g['B'] else []
        d = delays(g['D'], g, previous and previous[0], seed ^ offset, g.get('unlimited', 0)) if g['D'] else []
        decay = math.log(0.001) / max(1.0, g['sampleRate'] * g['length'])
        print('%s %s %s %x %x' % (','.join(map(str, d)) or '-', ','.join(map(f32bits, a)) or '-',
                                  ','.join(map(f32bits, b)) or '-', struct.unpack('<Q', struct.pack('<d', decay))[0],
                                  state))
        previous = (d, a, b)
    print('end')
