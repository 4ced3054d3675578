# An independent reader of the binary XML form "MBX", written from its format table with Python's struct and zlib.
# Argument: a file holding plain MBX (magic 00 'MBX') or a zlib stream of it. Output: one line per record, depth
# first, in file order:
#   item PATH                      an item; PATH is the names from the root, joined by '/'
#   attr PATH NAME TYPE VALUE      an attribute of the item PATH
#   value PATH TYPE VALUE          the value of the item PATH
# followed by the line "end". TYPE is the record's type letter; VALUE is the decimal integer, the float's or
# double's bit pattern in hexadecimal (with '=' and Python's repr after it), the string's UTF-8 bytes in hexadecimal
# (with '=' after an empty one), or the buffer's bytes in hexadecimal as stored. A malformed stream exits with 1.
import struct
import sys
import zlib

MAGIC = b'\x00MBX'


def c_string(data, pos):
    end = data.index(b'\x00', pos)
    return data[pos:end], end + 1


def value_record(data, pos):
    kind = chr(data[pos])
    pos += 1
    fixed = {'1': '<b', '2': '<h', '4': '<i', '8': '<q'}
    if kind in fixed:
        size = struct.calcsize(fixed[kind])
        (n,) = struct.unpack_from(fixed[kind], data, pos)
        return kind, str(n), pos + size
    if kind == 'f':
        (bits,) = struct.unpack_from('<I', data, pos)
        (x,) = struct.unpack_from('<f', data, pos)
        return kind, '%x=%r' % (bits, x), pos + 4
    if kind == 'd':
        (bits,) = struct.unpack_from('<Q', data, pos)
        (x,) = struct.unpack_from('<d', data, pos)
        return kind, '%x=%r' % (bits, x), pos + 8
    if kind == 's':
        raw, pos = c_string(data, pos)
        return kind, raw.decode('latin-1').encode('utf-8').hex() or '=', pos
    if kind in 'ubz':
        (n,) = struct.unpack_from('<i', data, pos)
        pos += 4
    elif kind in 'BZ':
        (n,) = struct.unpack_from('<q', data, pos)
        pos += 8
    else:
        raise ValueError('unknown value type %r' % kind)
    if n < 0 or pos + n > len(data):
        raise ValueError('payload outside the data')
    payload = data[pos:pos + n]
    if kind == 'u':
        return kind, payload.decode('utf-8').encode('utf-8').hex() or '=', pos + n
    return kind, payload.hex() or '=', pos + n


def read(data):
    if data[:4] != MAGIC:
        data = zlib.decompress(data)
    if data[:4] != MAGIC:
        raise ValueError('not MBX')
    pos = 4
    path = []
    out = []
    while True:
        command = chr(data[pos])
        pos += 1
        if command == 'X':
            name, pos = c_string(data, pos)
            path.append(name.decode('latin-1'))
            out.append('item ' + '/'.join(path))
        elif command == 'A':
            if not path:
                raise ValueError('attribute before the root')
            name, pos = c_string(data, pos)
            name = name.decode('latin-1')
            if ' ' in name:
                name = ''.join(c for c in name if ord(c) > 32)
            kind, text, pos = value_record(data, pos)
            out.append('attr %s %s %s %s' % ('/'.join(path), name, kind, text))
        elif command == 'V':
            if not path:
                raise ValueError('value before the root')
            kind, text, pos = value_record(data, pos)
            out.append('value %s %s %s' % ('/'.join(path), kind, text))
        elif command == '/':
            if len(path) < 2:
                raise ValueError('end of the root by /')
            path.pop()
        elif command == '~':
            if len(path) != 1:
                raise ValueError('~ inside a sub-item')
            out.append('end')
            return out
        else:
            raise ValueError('unknown command %r' % command)


def main():
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    try:
        lines = read(data)
    except (ValueError, IndexError, struct.error, zlib.error) as error:
        print('error', error)
        sys.exit(1)
    sys.stdout.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
