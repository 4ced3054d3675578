# The stored value records of variants, built from the record table with Python's struct, zlib and base64.
# Each input line is a command and its arguments; each output line the answer in hexadecimal (or a word).
#   int N               the record of the integer N in the narrowest of '1', '2', '4', '8'
#   float HEX / double HEX   'f' / 'd' records of the value given as a hexadecimal float
#   text UTF8HEX        's' when every character lies in 1..255, else 'u' with the UTF-8 bytes and their count
#   buffer FLAG HEX     'b' (flag 0) or 'z' (flag 1) with a 32-bit count, then the bytes as they are
#   inflate HEX         the bytes zlib.decompress gives, and the compression level the zlib header announces
#   compress HEX        zlib's version, then zlib.compress of the bytes at level 9
#   base64 HEX          the Base64 text with '+' and '-' for 62 and 63
import base64
import struct
import sys
import zlib


def record(words):
    kind = words[0]
    if kind == 'int':
        n = int(words[1])
        for letter, fmt in ((b'1', '<b'), (b'2', '<h'), (b'4', '<i'), (b'8', '<q')):
            try:
                return (letter + struct.pack(fmt, n)).hex()
            except struct.error:
                continue
        raise ValueError(n)
    if kind == 'float':
        return (b'f' + struct.pack('<f', float.fromhex(words[1]))).hex()
    if kind == 'double':
        return (b'd' + struct.pack('<d', float.fromhex(words[1]))).hex()
    if kind == 'text':
        text = bytes.fromhex(words[1] if len(words) > 1 else '').decode('utf-8')
        if all(1 <= ord(c) <= 255 for c in text):
            return (b's' + text.encode('latin-1') + b'\0').hex()
        utf8 = text.encode('utf-8')
        return (b'u' + struct.pack('<i', len(utf8)) + utf8).hex()
    if kind == 'buffer':
        data = bytes.fromhex(words[2] if len(words) > 2 else '')
        return ((b'z' if words[1] == '1' else b'b') + struct.pack('<i', len(data)) + data).hex()
    if kind == 'inflate':
        data = bytes.fromhex(words[1])
        level = data[1] >> 6  # FLEVEL: 3 is the slowest, best compression
        return zlib.decompress(data).hex() + ' ' + str(level)
    if kind == 'compress':
        return zlib.ZLIB_RUNTIME_VERSION + ' ' + zlib.compress(bytes.fromhex(words[1]), 9).hex()
    if kind == 'base64':
        data = bytes.fromhex(words[1] if len(words) > 1 else '')
        return base64.b64encode(data, altchars=b'+-').decode('ascii')
    raise ValueError(kind)


for line in sys.stdin.read().split('\n'):
    if line:
        sys.stdout.write(record(line.split(' ')) + '\n')
