# Oracle of percent-encoded texts: each input line is an encoded text; each output line the hexadecimal UTF-8 bytes
# that urllib.parse.unquote decodes it to (hex keeps them clear of any terminal encoding).
import sys, urllib.parse
for line in sys.stdin.buffer:
    text = urllib.parse.unquote(line.rstrip(b'\n').decode('ascii'))
    print(text.encode('utf-8').hex())
