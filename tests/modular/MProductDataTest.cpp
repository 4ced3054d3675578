// The product's embedded definition and default settings: the arrays built from tools/product load as the authored
// trees, checked by our own reader and by an independent one (tests/support/mbx_oracle.py with Python's zlib).
#include "modular/MProductData.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  void LoadEmbedded(MXmlItem& tree, unsigned char const* bytes, std::size_t size)
  {
    MMemoryStream stream;
    stream.Write(bytes, static_cast<long long>(size));
    stream.Seek(0, MStream::FromStart);
    tree.Load(stream);
  }

  std::string Text(MXmlItem const& item, char const* name)
  {
    MStringT<60> const value = item.GetExistingAttribute(MStringT<60>(name)).GetString();
    std::string out;
    for (int i = 0; i < value.GetLength(); ++i)
      out += static_cast<char>(value[i]);
    return out;
  }

  std::vector<MXmlItem const*> Children(MXmlItem const& item)
  {
    std::vector<MXmlItem const*> out;
    for (MXmlItem const* child = item.GetFirstSubItem(); child; child = child->GetNext())
      out.push_back(child);
    return out;
  }
}

TEST(MProductData, DefinitionCarriesTheProductSwitches)
{
  MXmlItem definition;
  LoadEmbedded(definition, CustomPluginDefinition, CustomPluginDefinitionSize);
  EXPECT_EQ(Text(definition, "name"), "Vornhelm");
  EXPECT_EQ(Text(definition, "company"), "Dravenor");
  EXPECT_EQ(definition.GetName(), MStringT<60>("plugin"));
  struct Case
  {
    char const* name;
    int value;
  } const cases[] = {{"publicmulti", 7}, {"multi", 9},     {"mod", 0},          {"midi", 0},
                     {"sidechain", 1},   {"maxoversampling", 2}, {"smartinterpolation", 256}, {"presetfolders", 0},
                     {"ModularExMPs", 4}};
  for (Case const& c : cases)
    EXPECT_EQ(definition.GetExistingAttribute(MStringT<60>(c.name)).GetInt32(), c.value) << c.name;
  EXPECT_FALSE(definition.HasAttribute(MStringT<60>("resizable")));
  EXPECT_FALSE(definition.HasAttribute(MStringT<60>("CeilingParam")));
  EXPECT_EQ(Text(definition, "hash").size(), 19u);
  int controls = 0;
  for (MXmlItem const* child : Children(definition))
    controls += child->GetName() == MStringT<60>("control");
  EXPECT_EQ(controls, 15);
}

TEST(MProductData, DefaultSettingsHoldTheGraph)
{
  MXmlItem settings;
  LoadEmbedded(settings, CustomPluginSettings, CustomPluginSettingsSize);
  ASSERT_EQ(settings.GetName(), MStringT<60>("Tessarinsettings"));
  std::vector<MXmlItem const*> const top = Children(settings);
  ASSERT_GE(top.size(), 2u);
  EXPECT_EQ(top[0]->GetName(), MStringT<60>("Plugins"));
  EXPECT_EQ(top[1]->GetName(), MStringT<60>("MultiParameters"));

  struct Cell
  {
    char const* kind;
    char const* name;
    int x, y;
  } const cells[] = {{"VolPan", "A", 0, 5},        {"VolPan", "B", 3, 5},          {"Ratio", "Dry A/B", 0, 9},
                     {"Modular", "Wet A/B", 1, 9}, {"Ratio", "Dry/Wet", 0, 11},    {"VolPan", "Volume & Panorama 1", 0, 13}};
  std::vector<MXmlItem const*> const graph = Children(*top[0]);
  ASSERT_EQ(graph.size(), std::size(cells));
  for (std::size_t i = 0; i < graph.size(); ++i)
  {
    EXPECT_EQ(Text(*graph[i], "Name"), cells[i].kind);
    EXPECT_EQ(Text(*graph[i], "FullName"), cells[i].name);
    EXPECT_EQ(graph[i]->GetExistingAttribute("X").GetInt32(), cells[i].x) << cells[i].name;
    EXPECT_EQ(graph[i]->GetExistingAttribute("Y").GetInt32(), cells[i].y) << cells[i].name;
  }

  // "Wet A/B": sixteen modes in line 0, slots 0 to 15, only "Filter" enabled.
  MXmlItem const* modes = graph[3]->GetExistingSubItem(MStringT<60>("PluginSettings"));
  ASSERT_NE(modes, nullptr);
  modes = modes->GetExistingSubItem(MStringT<60>("Plugins"));
  ASSERT_NE(modes, nullptr);
  std::vector<MXmlItem const*> const wet = Children(*modes);
  ASSERT_EQ(wet.size(), 16u);
  for (std::size_t i = 0; i < wet.size(); ++i)
  {
    EXPECT_EQ(Text(*wet[i], "Name"), "ModularEx");
    EXPECT_EQ(wet[i]->GetExistingAttribute("Y").GetInt32(), int(i));
    EXPECT_EQ(wet[i]->HasAttribute(MStringT<60>("Enabled")), i != 0) << Text(*wet[i], "FullName");
  }
  EXPECT_EQ(Text(*wet[0], "FullName"), "Filter");
  EXPECT_EQ(Text(*wet[13], "FullName"), "Pitch");

  std::vector<MXmlItem const*> const multi = Children(*top[1]);
  ASSERT_EQ(multi.size(), 9u);
  char const* const names[] = {"A/B",    "Mode",     "Dry/Wet", "Invert", "A Gain",
                               "B Gain", "Out Gain", "Input A", "Input B"};
  for (std::size_t i = 0; i < multi.size(); ++i)
    EXPECT_EQ(Text(*multi[i], "Name"), names[i]);
}

// The independent reader decodes the embedded bytes; the tree must be the authored text XML, attribute for attribute,
// and the bank values stored in "VALUE" must be the ones the product's design gives.
TEST(MProductData, IndependentReaderSeesTheAuthoredTrees)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  static char const* const code = R"(
import os, re, subprocess, sys, base64, struct, xml.etree.ElementTree as ET
src = os.environ['VH_SOURCE_DIR']
def oracle(path):
    out = subprocess.run([sys.executable, src + '/tests/support/mbx_oracle.py', path], check=True,
                         capture_output=True).stdout.decode()
    rows = []
    for line in out.splitlines():
        part = line.split(' ')
        if part[0] == 'attr':
            value = part[-1]
            value = bytes.fromhex(value.rstrip('=')).decode() if part[-2] == 's' else value
            rows.append((' '.join(part[1:-3]), part[-3], value))
        elif part[0] == 'item':
            rows.append((' '.join(part[1:]),))
    return rows
def parse(path):
    # Our attribute names may begin with '#', which expat refuses: renamed for the parse and back.
    text = re.sub(r' #([A-Za-z0-9]*)=', r' HASH_\1=', open(path, encoding='utf-8').read())
    return ET.fromstring(text.encode())
def authored(path):
    rows = []
    def walk(element, prefix):
        here = prefix + '/' + element.tag if prefix else element.tag
        rows.append((here,))
        for k, v in element.attrib.items():
            rows.append((here, '#' + k[5:] if k.startswith('HASH_') else k, v))
        for child in element:
            walk(child, here)
    walk(parse(path), '')
    return rows
for blob, text in ((sys.argv[1], 'definition.xml'), (sys.argv[2], 'default_settings.xml')):
    got, want = oracle(blob), authored(src + '/tools/product/' + text)
    if got != want:
        for g, w in zip(got, want):
            if g != w:
                print('differs', text, g, w); break
        print('rows', len(got), len(want))
        sys.exit(0)
root = parse(src + '/tools/product/default_settings.xml')
def banks(index):
    item = root.find('MultiParameters/MultiParameter%d' % index)
    return [struct.unpack('<%dd' % (len(v) // 8), v) for v in
            (base64.b64decode(p.get('VALUE')[1:], altchars=b'+-') for p in item.findall('Parameter'))]
ab, mode = banks(0), banks(1)
print('ab', len(ab), all(v == (0.0, 1.0) for v in ab))
print('mode', len(mode), all(v == tuple(1.0 if k == i else 0.0 for k in range(16)) for i, v in enumerate(mode)))
print('meters', banks(7) == [(0.5,) * 4], banks(8) == [(0.5,) * 4])
)";
  MPythonOracle oracle = MPythonOracle::Inline(code);
  oracle.FileArgument(std::string(reinterpret_cast<char const*>(CustomPluginDefinition), CustomPluginDefinitionSize));
  oracle.FileArgument(std::string(reinterpret_cast<char const*>(CustomPluginSettings), CustomPluginSettingsSize));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "ab 17 True\nmode 16 True\nmeters True True\n");
}
