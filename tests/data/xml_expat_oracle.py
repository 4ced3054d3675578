# Reads documents with Python's expat, one per input line in hexadecimal, and prints for each the elements in
# document order, one per line: depth, name and the attributes the document gives (defaults of the internal subset
# left out), sorted by name, as "depth name k=v k=v", with backslashes, blanks and line feeds escaped. A document
# ends with a line "end"; one that expat refuses gives "error: <expat's message>" instead of its elements.
import sys
import xml.parsers.expat


def escape(text):
    return text.replace('\\', '\\\\').replace(' ', '\\s').replace('\n', '\\n').replace('\t', '\\t')


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    data = bytes.fromhex(line)
    out = []
    depth = [0]
    parser = xml.parsers.expat.ParserCreate()
    parser.specified_attributes = True
    # No external entity or DTD is ever fetched: expat reads only the document.
    parser.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)

    def start(name, attributes):
        depth[0] += 1
        pairs = ' '.join(escape(k) + '=' + escape(v) for k, v in sorted(attributes.items()))
        out.append((str(depth[0]) + ' ' + escape(name) + (' ' + pairs if pairs else '')))

    def end(name):
        depth[0] -= 1

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    try:
        parser.Parse(data, True)
    except xml.parsers.expat.ExpatError as error:
        out = ['error: ' + str(error)]
    sys.stdout.write(''.join(x + '\n' for x in out) + 'end\n')
