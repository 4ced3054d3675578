#include "parameters/MParameterStorage.h"

namespace MParameterStorage
{
  MStringT<60> Identifier(MStringT<60> const& storageId, bool newFormat, bool trim, unsigned flags,
                          unsigned guiFlags)
  {
    MStringT<60> text(newFormat ? "#" : "parameter");
    text << storageId;
    if (!trim || (guiFlags & GUITrimmable) == 0)
      return text;
    // Both characters are taken before the cut; one the text does not have (an identifier of one character) is
    // skipped rather than read before the text.
    int length = text.GetLength();
    bool keepLast = (flags & TrimKeepLast) != 0 && length >= 1;
    bool keepSecondLast = (flags & TrimKeepSecondLast) != 0 && length >= 2;
    MChar last = keepLast ? text[length - 1] : MChar();
    MChar secondLast = keepSecondLast ? text[length - 2] : MChar();
    MStringT<60>::CutOffClassificators::WhitespaceAndNumber blankOrDigit;
    text.CutOffFromBeginningT(blankOrDigit);
    text.CutOffFromEndT(blankOrDigit);
    if (keepSecondLast)
      text << secondLast;
    if (keepLast)
      text << last;
    return text;
  }

  MXmlItem const& RootOf(MXmlStore const& store) noexcept
  {
    MXmlItem const* item = &store.GetItem();
    while (item->GetParent())
      item = item->GetParent();
    return *item;
  }

  bool Passes(unsigned flags, MXmlStore const& store) noexcept
  {
    if ((flags & Storable) == 0)
      return false;
    if ((flags & StoredInPresets) == 0 && (RootOf(store).GetMarkers() & PresetMark) != 0)
      return false;
    return true;
  }

  double Clamp(double value, double minimum, double maximum) noexcept
  {
    // NaN passes both comparisons below and would reach the processing value and the audio.
    if (std::isnan(value))
      return minimum;
    if (value > maximum)
      value = maximum;
    if (value < minimum)
      value = minimum;
    return value;
  }

  int Clamp(int value, int minimum, int maximum) noexcept
  {
    if (value > maximum)
      value = maximum;
    if (value < minimum)
      value = minimum;
    return value;
  }

  bool DiffersFromDefault(double value, double defaultValue) noexcept
  {
    return std::fabs(value - defaultValue) >= DefaultTolerance;
  }

  int LoadInteger(MXmlStore const& store, MStringT<60> const& name, int minimum, int maximum, int defaultValue)
  {
    MXmlItem const& item = store.GetItem();
    int value = item.HasAttribute(name) ? item.GetAttribute().GetInt32() : defaultValue;
    return Clamp(value, minimum, maximum);
  }

  int CorrectedIndex(int index, int count) noexcept
  {
    if (count <= 0 || index < 0)
      return 0;
    if (index >= count)
      return count - 1;
    return index;
  }

  MStringT<60> ModulationItemName(MStringT<60> const& identifier)
  {
    MStringT<60> name("MOD");
    name << identifier;
    return name;
  }

  void DeleteIfEmpty(MXmlItem* item) noexcept
  {
    if (item->GetAttributeCount() == 0 && item->GetSubItemCount() == 0)
      item->Delete();
  }
} // namespace MParameterStorage
