# Decodes each input line as the text of an XML element with Python's own parser; line feeds travel as "\n".
import sys
import xml.etree.ElementTree as ET

for line in sys.stdin.read().split('\n')[:-1]:
    text = line.replace('\\n', '\n').replace('&AMP;', '&amp;')
    value = ET.fromstring('<a>' + text + '</a>').text or ''
    sys.stdout.write(value.replace('\\', '\\\\').replace('\n', '\\n') + '\n')
