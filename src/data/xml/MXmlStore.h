#pragma once

// MXmlStore: the visitor that every persistent class's one Store(MXmlStore&) function receives, for saving and for
// loading alike. It says which way the pass goes and which item holds the current object, so one line of a Store
// function writes a setting when saving and reads it back (or its default) when loading.
//
// Saving leaves out every value that equals its default, and loading gives the default to every missing attribute,
// so a stored tree holds only what differs and settings added later load their defaults from older trees. Nested
// objects become sub-items, lists runs of sub-items, arrays numbered attributes ("Mute0", "Mute1", ...).
//
// Texts are compared with their defaults code unit by code unit, so a value that differs only in letter case or a
// diacritic ("DEFAULT" against "Default") is written and survives the round trip.
//
// Enumerations are stored by name and read back through the enumeration's keyword resolver; a Store function that
// stores one includes values/MKeywordResolver.h, which defines MKeywordIndexOf.
//
// Threads: a store has no lock; the caller holds whatever the stored object needs for the whole pass. It is a plain
// value made on the stack for one object. Allocates (the tree grows when saving).

#include "data/xml/MXmlItem.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringAndHash.h"

#include <type_traits>

/// The index of E's name that matches `text`, or -1 (defined in values/MKeywordResolver.h).
template<class E>
int MKeywordIndexOf(MStringT<60> const& text);

class MXmlStore
{
public:
  /// Flag bit 0: the pass saves (clear: it loads).
  static constexpr unsigned char Saving = 1;
  /// Flag bit 1: the loaded tree uses new parameter identifiers (StoreNewParameterIDs).
  static constexpr unsigned char NewParameterIDs = 2;

  /// A root store: flags 1 to save or 0 to load (only bits 0 and 1 are kept), over `item`, which the store does not
  /// own.
  MXmlStore(unsigned char flags, MXmlItem& item) noexcept : m_flags(flags & 3), m_item(&item) {}
  /// A store for a nested object: the parent's bits 0 and 1, over `item`.
  MXmlStore(MXmlStore const& parent, MXmlItem& item) noexcept : m_flags(parent.m_flags & 3), m_item(&item) {}

  unsigned char GetFlags() const noexcept { return m_flags; }
  bool IsSaving() const noexcept { return (m_flags & Saving) != 0; }
  bool IsLoading() const noexcept { return (m_flags & Saving) == 0; }
  /// Bit 1: the parameter stores choose new identifiers when loading.
  bool UsesNewParameterIDs() const noexcept { return (m_flags & NewParameterIDs) != 0; }
  MXmlItem& GetItem() const noexcept { return *m_item; }

  // ---- Scalar settings -----------------------------------------------------------------------------------------
  // Saving writes the attribute when the value differs from its default (replacing an attribute of that name);
  // loading takes the attribute's value, converted as the variant converts, or the default when there is none.

  /// An 8-bit flag or small integer: an 8-bit variant; loaded with GetInt8 (a wider nonzero number reads 1).
  void Store(MStringAndHashT<24> const& name, char& value, char defaultValue);
  /// A flag held as bool, stored as the 8-bit variant 0 or 1.
  void Store(MStringAndHashT<24> const& name, bool& value, bool defaultValue);
  /// A 32-bit integer: a 32-bit variant; loaded with GetInt32.
  void Store(MStringAndHashT<24> const& name, int& value, int defaultValue);
  /// A double: written when it differs from the default by 1e-10 or more; loaded with GetDouble.
  void Store(MStringAndHashT<24> const& name, double& value, double defaultValue);
  /// A text: written when it differs from the default in any code unit; loaded with GetString.
  void Store(MStringAndHashT<24> const& name, MStringT<60>& value, MStringT<60> const& defaultValue);

  /// An enumeration E (E::Names, E::Enum) stored by name: the name of the value is written when the value differs
  /// from the default, or always when `always` is set. Loading: a known name gives its value; an empty or unknown
  /// name and a missing attribute give the default. A value outside the names is written as the empty text.
  template<class E>
  void StoreEnum(MStringAndHashT<24> const& name, typename E::Enum& value, typename E::Enum defaultValue,
                 bool always = false)
  {
    constexpr int count = static_cast<int>(std::extent_v<decltype(E::Names)>);
    if (IsSaving())
    {
      if (always || value != defaultValue)
      {
        int index = static_cast<int>(value);
        m_item->SetAttribute(name, index >= 0 && index < count && E::Names[index] ? MStringT<60>(E::Names[index])
                                                                                    : MStringT<60>());
      }
      return;
    }
    int index = m_item->HasAttribute(name) ? MKeywordIndexOf<E>(m_item->GetAttribute().GetString()) : -1;
    value = index >= 0 ? static_cast<typename E::Enum>(index) : defaultValue;
  }

  // ---- Nested objects and lists --------------------------------------------------------------------------------

  /// The object's Store over the first sub-item of that name (made when missing, also when loading, so a missing
  /// sub-item loads every default).
  template<class T>
  void StoreObject(MStringT<60> const& name, T& object)
  {
    MXmlStore sub(*this, *m_item->GetSubItem(name));
    object.Store(sub);
  }

  /// A list of owned elements (Add, Clear, GetCount, GetItem). Saving appends one new sub-item per element (those
  /// already there stay) and stores the element into it. Loading empties the list first when `clear` is nonzero,
  /// then appends one default-made element per sub-item of that name, loaded from it.
  template<class List>
  void StoreList(List& list, MStringT<60> const& itemName, char clear)
  {
    StoreListWith(list, itemName, clear, [] { return new ListElement<List>(); });
  }

  /// As StoreList, elements made with the two constructor arguments.
  template<class List, class A, class B>
  void StoreListWithParamForConstructor(List& list, MStringT<60> const& itemName, char clear, A a, B b)
  {
    StoreListWith(list, itemName, clear, [&] { return new ListElement<List>(a, b); });
  }

  /// For lists whose elements exist and whose count does not change. Saving deletes every sub-item first, then
  /// appends one per element; returns the element count. Loading stores sub-item i of that name into element i
  /// until either runs out; returns how many were loaded, the rest keep their values.
  template<class List>
  int StoreListConstantCount(List& list, MStringT<60> const& itemName)
  {
    if (IsSaving())
    {
      m_item->DeleteAllSubItems();
      for (int i = 0; i < list.GetCount(); ++i)
      {
        MXmlStore sub(*this, *m_item->AddSubItem(itemName));
        list.GetItem(i).Store(sub);
      }
      return list.GetCount();
    }
    int loaded = 0;
    MXmlItem::IteratorName it(*m_item, itemName);
    while (loaded < list.GetCount() && ++it)
    {
      MXmlStore sub(*this, *it);
      list.GetItem(loaded).Store(sub);
      ++loaded;
    }
    return loaded;
  }

  /// Over a list of existing elements (IsDefined, SetUndefined, Store): element i belongs to the sub-item named
  /// base name + (firstIndex + i). Saving stores each defined element into its sub-item (made when missing);
  /// loading loads an element from its sub-item when there is one and marks it undefined otherwise.
  template<class List>
  void StoreArrayIfDefined(List& list, MStringT<60> const& baseName, int firstIndex)
  {
    // Loading from an item without sub-items (a state that defines none of the elements): no element's name is
    // needed, and the sub-item cache is left empty as each look-up would leave it.
    if (!IsSaving() && m_item->GetSubItemCount() == 0)
    {
      if (list.GetCount() > 0)
        m_item->HasSubItem(baseName);
      for (int i = 0; i < list.GetCount(); ++i)
        list.GetItem(i).SetUndefined();
      return;
    }
    for (int i = 0; i < list.GetCount(); ++i)
    {
      MStringT<60> name = NumberedName(baseName, firstIndex + i);
      auto& element = list.GetItem(i);
      if (IsSaving())
      {
        if (element.IsDefined())
        {
          MXmlStore sub(*this, *m_item->GetSubItem(name));
          element.Store(sub);
        }
      }
      else if (m_item->HasSubItem(name))
      {
        MXmlStore sub(*this, *m_item->GetSubItem());
        element.Store(sub);
      }
      else
        element.SetUndefined();
    }
  }

  // ---- Arrays of numbers ---------------------------------------------------------------------------------------
  // Element i is the attribute base name + (firstIndex + i), over the array's count (GetCount, operator[]).
  // Elements are 8-bit (char), 32-bit (int), double or float. Loading takes, in this order, the attribute "value"
  // of a sub-item of the element's name (an older form; a missing "value" throws "Could not find required attribute
  // ({0})."), the attribute of the element's name, or the default. A text becomes the value as follows: 8-bit, 0
  // when empty or beginning with '0', else 1; 32-bit, an optional '-' and the decimal digits up to the first other
  // character; double and float, MStringT::GetDouble. A double or float attribute that holds a number (not a text)
  // is taken as that number, so nothing is lost to the number's text form.

  /// Saving writes the elements that differ from `defaultValue`: 8-bit elements whose truth differs from the
  /// default's, integers that differ, doubles that differ by 1e-10 or more.
  template<class Array, class T>
  void StoreArrayOfTypes(Array& array, MStringT<60> const& baseName, int firstIndex, T defaultValue)
  {
    StoreNumbers(array, array.GetCount(), baseName, firstIndex, &defaultValue);
  }

  /// Without a default every element is written, and a missing element loads as 0.
  template<class Array>
  void StoreArrayOfTypes(Array& array, MStringT<60> const& baseName, int firstIndex)
  {
    StoreNumbers(array, array.GetCount(), baseName, firstIndex, static_cast<ArrayElement<Array> const*>(nullptr));
  }

  /// As StoreArrayOfTypes, over the first `count` elements only (at most the array's count).
  template<class Array, class T>
  void StoreArrayOfTypesWithCount(Array& array, int count, MStringT<60> const& baseName, int firstIndex,
                                  T defaultValue)
  {
    StoreNumbers(array, Bounded(count, array.GetCount()), baseName, firstIndex, &defaultValue);
  }

  template<class Array>
  void StoreArrayOfTypesWithCount(Array& array, int count, MStringT<60> const& baseName, int firstIndex)
  {
    StoreNumbers(array, Bounded(count, array.GetCount()), baseName, firstIndex,
                 static_cast<ArrayElement<Array> const*>(nullptr));
  }

  /// Saving writes the attribute "#" = 1 (8-bit). Loading sets bit 1 when the item has an attribute "#" whose
  /// GetInt32 is odd and clears it otherwise.
  void StoreNewParameterIDs();

  /// base + the decimal number ("Mute" and 3 give "Mute3").
  static MStringT<60> NumberedName(MStringT<60> const& base, int number);

  /// Whether two texts are equal code unit by code unit.
  static bool EqualExactly(MStringT<60> const& a, MStringT<60> const& b) noexcept;

private:
  template<class List>
  using ListElement = std::remove_cvref_t<decltype(std::declval<List&>().GetItem(0))>;
  template<class Array>
  using ArrayElement = std::remove_cvref_t<decltype(std::declval<Array&>()[0])>;

  static int Bounded(int count, int limit) noexcept { return count < 0 ? 0 : (count > limit ? limit : count); }

  template<class List, class Make>
  void StoreListWith(List& list, MStringT<60> const& itemName, char clear, Make make)
  {
    if (IsSaving())
    {
      for (int i = 0; i < list.GetCount(); ++i)
      {
        MXmlStore sub(*this, *m_item->AddSubItem(itemName));
        list.GetItem(i).Store(sub);
      }
      return;
    }
    if (clear)
      list.Clear();
    MXmlItem::IteratorName it(*m_item, itemName);
    while (++it)
    {
      ListElement<List>* element = make();
      try
      {
        MXmlStore sub(*this, *it);
        element->Store(sub);
        list.Add(element);
      }
      catch (...)
      {
        delete element;
        throw;
      }
    }
  }

  template<class Array, class T>
  void StoreNumbers(Array& array, int count, MStringT<60> const& baseName, int firstIndex, T const* defaultValue)
  {
    using Element = ArrayElement<Array>;
    static_assert(std::is_same_v<Element, char> || std::is_same_v<Element, int> || std::is_same_v<Element, double> ||
                      std::is_same_v<Element, float>,
                  "arrays of 8-bit, 32-bit, double or float elements");
    for (int i = 0; i < count; ++i)
    {
      MStringT<60> const text = NumberedName(baseName, firstIndex + i);
      MStringAndHashT<24> const name(text);
      Element& element = array[i];
      if (IsSaving())
      {
        if (!defaultValue || DiffersFromDefault(element, static_cast<Element>(*defaultValue)))
          m_item->SetAttribute(name, element);
        continue;
      }
      MVariant const* found = FindElement(text, name);
      if (!found)
        element = defaultValue ? static_cast<Element>(*defaultValue) : Element{};
      else
        element = ElementFrom<Element>(*found);
    }
  }

  static bool DiffersFromDefault(char value, char defaultValue) noexcept { return (value != 0) != (defaultValue != 0); }
  static bool DiffersFromDefault(int value, int defaultValue) noexcept { return value != defaultValue; }
  static bool DiffersFromDefault(double value, double defaultValue) noexcept;
  static bool DiffersFromDefault(float, float) noexcept { return true; }

  // The variant of the element's sub-item "value" (older form) or of its attribute; null when neither exists. `key`
  // is the attribute key over `name`, made once by the caller.
  MVariant const* FindElement(MStringT<60> const& name, MStringAndHashT<24> const& key) const;

  template<class Element>
  static Element ElementFrom(MVariant const& value)
  {
    if constexpr (std::is_same_v<Element, char>)
      return FlagFromText(value.GetString());
    else if constexpr (std::is_same_v<Element, int>)
      return IntegerFromText(value.GetString());
    else if constexpr (std::is_same_v<Element, double>)
      return value.GetType() == MVariant::String ? value.GetString().GetDouble() : value.GetDouble();
    else
      return value.GetType() == MVariant::String ? static_cast<float>(value.GetString().GetDouble())
                                                 : value.GetFloat();
  }

  static char FlagFromText(MStringT<60> const& text) noexcept;
  static int IntegerFromText(MStringT<60> const& text) noexcept;

  unsigned char m_flags;
  MXmlItem* m_item;
};
