// The frequency areas' stored form: defaults, what saving writes, the round trip through the equalizer, hostile
// values, and the saved text as outside XML readers see it.
#include "audio/equalizer/MAreas.h"
#include "audio/equalizer/MEqualizerProcessor.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "runtime/MModule.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
  // The base-10 logarithm of 440, the frequency at which both limits of an area start when nothing
  // else is set.
  constexpr double Log440 = 2.6434526764861874;

  // Returns the text as written to the stream. The length comes from the stream size, not from a
  // closing zero byte.
  std::string XmlText(MXmlItem const& item)
  {
    MMemoryStream stream;
    item.SaveXML(stream, 0, 0);
    return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }

  // Joins the names with single spaces in list order, so comparing the result checks which
  // attributes were written and in what order.
  std::string AttributeNames(MXmlItem const& item)
  {
    std::string out;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      out += (out.empty() ? "" : " ") + MStringDetail::EncodeUtf8(a->GetName().GetString());
    return out;
  }

  // Gives the set one area with its fields filled in and one with only Enabled and Name changed,
  // so tests see both stored and default values. The set takes over the areas made with new.
  // MaximizeRows is left as a new set has it.
  void Fill(MFrequencyAreas& areas)
  {
    auto* low = new MFrequencyAreas::Area;
    low->Name = "Low end";
    // Limits are held as base-10 logarithms of the frequency, so 30 Hz goes in as about 1.477.
    low->Minimum.SetValue(std::log10(30.0));
    low->Maximum.SetValue(std::log10(120.0));
    low->Color = MColor(10, 20, 30, 40);
    low->Row = 2;
    low->Height = 3;
    areas.Add(low);
    auto* off = new MFrequencyAreas::Area;
    off->Enabled = false;
    off->Name = "Air";
    areas.Add(off);
    areas.RowHeight = 14;
    areas.FromTop = true;
    areas.InvertRows = true;
    areas.Alpha = 0.25;
    areas.BorderAlpha = 0.75;
  }
}

TEST(MFrequencyAreas, DefaultsOfANewSetAndOfAnEmptyStoredElementDiffer)
{
  // A new set writes only MaximizeRows = 1.
  MFrequencyAreas areas;
  MXmlItem saved;
  MXmlStore save(MXmlStore::Saving, saved);
  areas.Store(save);
  // Saving skips values equal to what loading assumes when they are missing. A new set has
  // MaximizeRows on but loading assumes off, so this one must be written.
  EXPECT_EQ(AttributeNames(saved), "MaximizeRows");
  EXPECT_EQ(saved.GetAttribute("MaximizeRows", "").GetInt32(), 1);
  EXPECT_EQ(saved.GetSubItemCount(), 0);

  // An element without attributes loads the defaults with maximize rows off, and then saves nothing.
  areas.RowHeight = 5;
  // Moves the fields away from their defaults first; otherwise the checks below would pass even if
  // loading an empty element changed nothing.
  areas.Alpha = 0.9;
  areas.BorderAlpha = 0.1;
  areas.FromTop = areas.InvertRows = true;
  MXmlItem empty;
  MXmlStore load(0, empty);
  areas.Store(load);
  EXPECT_EQ(areas.RowHeight, 20);
  EXPECT_EQ(areas.Alpha, 0.5);
  EXPECT_EQ(areas.BorderAlpha, 1.0);
  EXPECT_FALSE(areas.MaximizeRows);
  EXPECT_FALSE(areas.FromTop);
  EXPECT_FALSE(areas.InvertRows);
  MXmlItem again;
  MXmlStore saveAgain(MXmlStore::Saving, again);
  areas.Store(saveAgain);
  // After that load each value equals the loading default, so nothing is left to write.
  EXPECT_EQ(again.GetAttributeCount(), 0);
}

TEST(MFrequencyAreas, ItemsWriteEveryFieldInOrderAndLoadBackReplacingTheList)
{
  MFrequencyAreas areas;
  Fill(areas);
  MXmlItem saved;
  MXmlStore save(MXmlStore::Saving, saved);
  areas.Store(save);
  EXPECT_EQ(AttributeNames(saved), "RowHeight FromTop InvertRows MaximizeRows Alpha BorderAlpha");
  ASSERT_EQ(saved.GetSubItemCount(), 2);
  MXmlItem* item = saved.GetFirstSubItem();
  EXPECT_EQ(item->GetName(), MStringT<60>("Item"));
  EXPECT_EQ(AttributeNames(*item), "Color Enabled Row Height Name");
  // The four colour components are written as two hex digits each: 10, 20, 30, 40 become 0A, 14,
  // 1E, 28.
  EXPECT_EQ(item->GetAttribute("Color", ""), MStringT<60>("0A141E28"));
  EXPECT_EQ(item->GetFirstSubItem()->GetName(), MStringT<60>("Min"));
  EXPECT_EQ(item->GetFirstSubItem()->GetNext()->GetName(), MStringT<60>("Max"));
  EXPECT_EQ(item->GetNext()->GetAttribute("Enabled", ""), MStringT<60>("0"));

  // Loading deletes what the list held: a set with three other areas ends with the two saved ones.
  MFrequencyAreas loaded;
  for (int i = 0; i < 3; ++i)
    loaded.Add(new MFrequencyAreas::Area);
  MXmlStore load(0, saved);
  loaded.Store(load);
  // Two and not five: loading replaces the list and doesn't append to it.
  ASSERT_EQ(loaded.GetCount(), 2);
  MFrequencyAreas::Area const& low = loaded.GetItem(0);
  EXPECT_EQ(low.Name, MStringT<60>("Low end"));
  EXPECT_NEAR(low.Minimum.GetValue(), std::log10(30.0), 1e-9);
  EXPECT_NEAR(low.Maximum.GetValue(), std::log10(120.0), 1e-9);
  EXPECT_EQ(low.Color.GetWord(), MColor(10, 20, 30, 40).GetWord());
  EXPECT_EQ(low.Row, 2);
  EXPECT_EQ(low.Height, 3);
  EXPECT_TRUE(low.Enabled);
  MFrequencyAreas::Area const& air = loaded.GetItem(1);
  EXPECT_FALSE(air.Enabled);
  EXPECT_EQ(air.Name, MStringT<60>("Air"));
  // Fill never set limits or a colour for this area, so the constructor's values must survive the
  // round trip.
  EXPECT_NEAR(air.Minimum.GetValue(), Log440, 1e-9);
  EXPECT_EQ(air.Color.GetWord(), MColor(255, 0, 0, 100).GetWord());
  EXPECT_EQ(loaded.RowHeight, 14);
  EXPECT_TRUE(loaded.FromTop);
  EXPECT_TRUE(loaded.InvertRows);
  EXPECT_TRUE(loaded.MaximizeRows);
  EXPECT_EQ(loaded.Alpha, 0.25);
  EXPECT_EQ(loaded.BorderAlpha, 0.75);
}

TEST(MFrequencyAreas, MissingAndHostileValuesLoadSafeDefaults)
{
  MXmlItem doc;
  doc.AddSubItem("Item"); // nothing stored: the loader's defaults, but black for the missing colour
  MXmlItem* hostile = doc.AddSubItem("Item");
  // This value fits an int but is far beyond RowLimit, while the height below does not even fit 32
  // bits. Both must end at the limit with their sign kept.
  hostile->SetAttribute("Row", MVariant(MStringT<60>("2147483647")));
  hostile->SetAttribute("Height", MVariant(MStringT<60>("-99999999999")));
  hostile->SetAttribute("Color", MVariant(MStringT<60>("zz")));
  // Text that is no number reads as off, whereas a missing Enabled means on, as the first item
  // shows.
  hostile->SetAttribute("Enabled", MVariant(MStringT<60>("abc")));
  hostile->GetSubItem("Min")->SetAttribute("value", MVariant(MStringT<60>("-5")));
  hostile->GetSubItem("Max")->SetAttribute("value", MVariant(MStringT<60>("1e308")));
  doc.AddSubItem("Items"); // another name: not an area
  doc.SetAttribute("Alpha", MVariant(std::nan("")));
  doc.SetAttribute("BorderAlpha", MVariant(7.0));
  // A negative row height is allowed and is held at minus RowLimit; it does not fall back to 20.
  doc.SetAttribute("RowHeight", MVariant(-2147483647));
  doc.SetAttribute("MaximizeRows", MVariant(MStringT<60>("1")));

  MFrequencyAreas areas;
  MXmlStore load(0, doc);
  areas.Store(load);
  ASSERT_EQ(areas.GetCount(), 2);
  MFrequencyAreas::Area const& plain = areas.GetItem(0);
  EXPECT_TRUE(plain.Enabled);
  EXPECT_EQ(plain.Name, MStringT<60>("Undefined"));
  EXPECT_NEAR(plain.Minimum.GetValue(), Log440, 1e-15);
  EXPECT_NEAR(plain.Maximum.GetValue(), Log440, 1e-15);
  EXPECT_EQ(plain.Color.GetWord(), MColor(0, 0, 0, 255).GetWord());
  EXPECT_EQ(plain.Row, 0);
  EXPECT_EQ(plain.Height, 1);
  MFrequencyAreas::Area const& bad = areas.GetItem(1);
  EXPECT_EQ(bad.Row, MFrequencyAreas::Area::RowLimit);
  EXPECT_EQ(bad.Height, -MFrequencyAreas::Area::RowLimit);
  // A colour that cannot be read ends as the same opaque black as a missing one.
  EXPECT_EQ(bad.Color.GetWord(), MColor(0, 0, 0, 255).GetWord());
  EXPECT_FALSE(bad.Enabled);
  // Limits are logarithms too, so -5 and 1e308 must be brought between log10 of 20 and log10 of
  // 20000.
  for (double v : {bad.Minimum.GetValue(), bad.Maximum.GetValue()})
  {
    EXPECT_GE(v, std::log10(20.0));
    EXPECT_LE(v, std::log10(20000.0));
  }
  EXPECT_EQ(areas.Alpha, 0.5);
  EXPECT_EQ(areas.BorderAlpha, 1.0);
  EXPECT_EQ(areas.RowHeight, -MFrequencyAreas::Area::RowLimit);
  EXPECT_TRUE(areas.MaximizeRows);
}

TEST(MFrequencyAreas, TheEqualizerStoresItsAreasBetweenGraphAndAttributes)
{
  MModule module;
  MEqualizerProcessor eq;
  eq.Create(module, 6, 0);
  Fill(eq.Areas);
  MXmlItem saved;
  MXmlStore save(MXmlStore::Saving, saved);
  eq.Store(save);
  // Just two sub-items, the graph first and the areas second, so the second is reached through
  // GetNext.
  ASSERT_EQ(saved.GetSubItemCount(), 2);
  EXPECT_EQ(saved.GetFirstSubItem()->GetName(), MStringT<60>("Graph"));
  MXmlItem* stored = saved.GetFirstSubItem()->GetNext();
  EXPECT_EQ(stored->GetName(), MStringT<60>("Areas"));
  EXPECT_EQ(stored->GetSubItemCount(), 2);

  MModule module2;
  MEqualizerProcessor other;
  other.Create(module2, 6, 0);
  MXmlStore load(0, saved);
  other.Store(load);
  ASSERT_EQ(other.Areas.GetCount(), 2);
  EXPECT_EQ(other.Areas.GetItem(0).Name, MStringT<60>("Low end"));
  EXPECT_EQ(other.Areas.RowHeight, 14);

  // An equalizer item without "Areas" loads none, with maximize rows off.
  MXmlItem bare;
  // The equalizer still holds two areas at this point. A missing "Areas" element must empty the
  // list and must not keep the old content.
  MXmlStore loadBare(0, bare);
  other.Store(loadBare);
  EXPECT_EQ(other.Areas.GetCount(), 0);
  EXPECT_FALSE(other.Areas.MaximizeRows);
}

TEST(MFrequencyAreas, OutsideXmlReadersSeeTheSavedAreas)
{
  // A missing interpreter fails this test; it is not skipped.
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  MFrequencyAreas areas;
  Fill(areas);
  MXmlItem saved;
  // The item is saved on its own here, so it gets by hand the name the equalizer would give it;
  // the script prints it as the root tag.
  saved.SetName(MStringT<60>("Areas"));
  MXmlStore save(MXmlStore::Saving, saved);
  areas.Store(save);
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, subprocess, xml.etree.ElementTree as ET\n"
      "subprocess.run(['xmllint', '--noout', sys.argv[1]], check=True)\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "print(root.tag, root.get('RowHeight'), root.get('Alpha'), root.get('BorderAlpha'))\n"
      "for i in root.findall('Item'):\n"
      "    print(i.get('Name'), i.get('Color'), i.get('Enabled'), i.get('Row'), i.get('Height'),\n"
      "          '%.6f' % 10 ** float(i.find('Min').get('value', 'nan')) if i.find('Min').get('value') else '-',\n"
      "          '%.6f' % 10 ** float(i.find('Max').get('value')) if i.find('Max').get('value') else '-')\n");
  // The text goes in as a file because the script reads it twice, once with xmllint and once with
  // ElementTree.
  oracle.FileArgument(XmlText(saved));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The script raises 10 to the stored limits, which turns them back into 30 and 120 Hz. The
  // second area prints dashes because limits at their default of 440 Hz are stored without a
  // value; its colour FF000064 is 255, 0, 0, 100.
  EXPECT_EQ(oracle.Output(), "Areas 14 0.25 0.75\n"
                             "Low end 0A141E28 1 2 3 30.000000 120.000000\n"
                             "Air FF000064 0 0 1 - -\n");
}
