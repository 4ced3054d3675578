#pragma once

// MControlXmlLoader: turns the element names of XML GUI definitions into objects. Two hashed registries, each bucket
// a list of owned creators kept sorted by name (letters A to Z in any case, diacritics ignored): layout and control
// creators in 32 buckets, value creators in 8, a name's bucket being the low bits of its MStringAndHashT hash. One
// loader serves the whole library: MGlobals::CreateControlXmlLoader makes it on first use and MGlobals::Destroy
// deletes it. The constructor registers the value types of GUI definitions ("int" … "checkboxstate", see
// MControlXmlLoader.cpp); the layouts and controls register with their subsystems.
//
// Threads: no lock; definitions are loaded on the main thread.

#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

#include <memory>

class MControl;
class MValue;
class MXmlItem;

class MControlXmlLoader
{
public:
  /// A layout or control creator: the element name it answers to and the function that builds what the element
  /// describes for the control being loaded.
  class Creator
  {
  public:
    explicit Creator(MStringT<60> const& name) : m_name(name) {}
    virtual ~Creator();
    Creator(Creator const&) = delete;
    Creator& operator=(Creator const&) = delete;

    /// Builds the layout or control of `item` for `parent`; `layout` says whether a made control joins the
    /// parent's last layout.
    virtual void Create(MControl& parent, MXmlItem& item, char layout) = 0;

    MStringT<60> const& GetName() const noexcept { return m_name; }
    /// The registry's order: the kernel's string comparison of the names.
    int Compare(Creator const& other) const noexcept { return m_name.Compare(other.m_name); }

  private:
    MStringT<60> m_name;
  };

  /// A value creator: the value-type name it answers to and the function that makes a value from an item.
  class ValueCreator
  {
  public:
    explicit ValueCreator(MStringT<60> const& name) : m_name(name) {}
    virtual ~ValueCreator();
    ValueCreator(ValueCreator const&) = delete;
    ValueCreator& operator=(ValueCreator const&) = delete;

    /// A new value of the creator's type loaded from `item`; the caller owns it.
    virtual MValue* Create(MXmlItem& item) = 0;

    MStringT<60> const& GetName() const noexcept { return m_name; }
    int Compare(ValueCreator const& other) const noexcept { return m_name.Compare(other.m_name); }

  private:
    MStringT<60> m_name;
  };

  /// What a value of type T starts from before its definition is applied: the default-constructed T. Types whose
  /// start differs (a range given at construction) specialise it.
  template<class T>
  struct ValueStart
  {
    static std::unique_ptr<T> Make() { return std::make_unique<T>(); }
  };

  /// The creator of value type T: a new T in its start set-up (storage key "value"), loaded from the element.
  template<class T>
  class Value : public ValueCreator
  {
  public:
    using ValueCreator::ValueCreator;

    /// The value stays owned here until its LoadDefinition returns, so a definition that throws leaks nothing.
    MValue* Create(MXmlItem& item) override
    {
      std::unique_ptr<T> value = ValueStart<T>::Make();
      value->LoadDefinition(item);
      return value.release();
    }
  };

  /// Number of creator buckets and of value-creator buckets.
  static constexpr int CreatorBuckets = 32;
  static constexpr int ValueCreatorBuckets = 8;

  /// Registers the 30 value type names of GUI definitions (29 value classes: "int" and "int32" are one class); no
  /// layout or control creator.
  MControlXmlLoader();
  /// Deletes every value creator and every layout and control creator and empties both registries.
  ~MControlXmlLoader();
  MControlXmlLoader(MControlXmlLoader const&) = delete;
  MControlXmlLoader& operator=(MControlXmlLoader const&) = delete;

  /// Takes a creator over: inserted at its sorted place in its bucket and counted (the step every registering
  /// template ends with). When the bucket cannot grow the creator is deleted and std::bad_alloc passes on.
  void AddCreator(Creator* creator);
  /// As AddCreator, for value creators.
  void AddValueCreator(ValueCreator* creator);

  /// Files a Value<T> creator under `name` (looked up in any letter case).
  template<class T>
  void RegisterValue(MStringT<60> const& name)
  {
    AddValueCreator(new Value<T>(name));
  }

  /// A new value made from a definition element: its required attribute "type" names the creator (letter case
  /// ignored). Null when no creator has that name (nothing is reported); the caller owns the value. Errors: a
  /// missing "type" raises "Could not find required attribute (type).", and errors of the definition pass on.
  MValue* CreateValue(MXmlItem& item) const;

  /// The layout or control creator named `name`, or null.
  Creator* GetCreator(MStringT<60> const& name) const noexcept;
  /// The value creator named `name`, or null.
  ValueCreator* GetValueCreator(MStringT<60> const& name) const noexcept;

  int GetCreatorCount() const noexcept { return m_creatorCount; }
  int GetValueCreatorCount() const noexcept { return m_valueCreatorCount; }

  /// The bucket of a name among `buckets` (a power of two): the low bits of its MStringAndHashT hash.
  static int GetBucket(MStringT<60> const& name, int buckets) noexcept;

private:
  MList<Creator> m_creators[CreatorBuckets];
  int m_creatorCount = 0;
  MList<ValueCreator> m_valueCreators[ValueCreatorBuckets];
  int m_valueCreatorCount = 0;
};
