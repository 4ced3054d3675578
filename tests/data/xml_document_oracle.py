# Checks a document with libxml2's xmllint (well-formed, or the script fails), then prints every attribute value
# in document order as Python's ElementTree reads it, one per line: line feeds as "\n", backslashes doubled.
import subprocess
import sys
import xml.etree.ElementTree as ET

path = sys.argv[1]
subprocess.run(['xmllint', '--noout', path], check=True)
for element in ET.parse(path).getroot().iter():
    for value in element.attrib.values():
        sys.stdout.write(value.replace('\\', '\\\\').replace('\n', '\\n') + '\n')
