# Reads a text XML dump with Python's xml.etree and prints what it holds, one line per entry, in document order:
#   item PATH                  an element; PATH is the tags from the root joined by '/'
#   attr PATH NAME VALUE       an attribute (VALUE as the parser unescaped it)
# Parameter identifiers begin with '#', which XML does not allow in names; '#' inside tags (outside quoted values)
# is mapped to a placeholder before parsing and back in the output.
import re
import sys
import xml.etree.ElementTree as ET

PLACEHOLDER = 'HASH.'


def map_names(text):
    def tag(match):
        parts = re.split(r'("[^"]*")', match.group(0))
        return ''.join(p if p.startswith('"') else p.replace('#', PLACEHOLDER) for p in parts)
    return re.sub(r'<[^>]*>', tag, text)


def walk(element, path, out):
    out.append('item ' + path)
    for name, value in element.attrib.items():
        out.append('attr %s %s %s' % (path, name.replace(PLACEHOLDER, '#'), value))
    for child in element:
        walk(child, path + '/' + child.tag.replace(PLACEHOLDER, '#'), out)


def main():
    with open(sys.argv[1], 'rb') as f:
        text = f.read().decode('utf-8')
    root = ET.fromstring(map_names(text).encode('utf-8'))
    out = []
    walk(root, root.tag.replace(PLACEHOLDER, '#'), out)
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
