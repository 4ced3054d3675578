#include "gui/MControlXmlLoader.h"

#include "runtime/MGlobals.h"
#include "audio/generators/MValueSignalGeneratorShape.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringAndHash.h"
#include "kernel/threads/MThread.h"
#include "values/MEnumerations.h"
#include "values/MValueEnum.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

// The value types whose start set-up comes from a constructor with a range: a frequency on a logarithmic knob over
// 20..20000 Hz from the number 0 (value 20 after clamping, default 0), and a pitch over −12..12 semitones.
template<>
struct MControlXmlLoader::ValueStart<MValueScaleLogT<MValueFrequencyLinear>>
{
  static std::unique_ptr<MValueScaleLogT<MValueFrequencyLinear>> Make()
  {
    return std::make_unique<MValueScaleLogT<MValueFrequencyLinear>>(MTypeStorage<double, double>(0.0), 20.0, 20000.0);
  }
};

template<>
struct MControlXmlLoader::ValueStart<MValuePitch>
{
  static std::unique_ptr<MValuePitch> Make()
  {
    return std::make_unique<MValuePitch>(MTypeStorage<double, double>(0.0), -12.0, 12.0);
  }
};

namespace
{
  template<class T>
  void InsertSorted(MList<T>& bucket, T* creator)
  {
    try
    {
      bucket.InsertSorted(creator);
    }
    catch (...)
    {
      delete creator;
      throw;
    }
  }

  template<class T>
  T* Find(MList<T> const& bucket, MStringT<60> const& name) noexcept
  {
    int low = 0;
    int high = bucket.GetCount() - 1;
    while (low <= high)
    {
      int middle = low + (high - low) / 2;
      int order = bucket[middle]->GetName().Compare(name);
      if (order == 0)
        return bucket[middle];
      if (order < 0)
        low = middle + 1;
      else
        high = middle - 1;
    }
    return nullptr;
  }
}

MControlXmlLoader::Creator::~Creator() = default;
MControlXmlLoader::ValueCreator::~ValueCreator() = default;

MControlXmlLoader::MControlXmlLoader()
{
  // A registration that throws leaves the made creators to the members' destructors.
  RegisterValue<MValueNumber<int, int, 1, 0>>("int");
  RegisterValue<MValueNumber<int, int, 1, 0>>("int32");
  RegisterValue<MValueNumber<long long, long long, 1, 0>>("int64");
  RegisterValue<MValueNumber<short, int, 1, 0>>("int16");
  RegisterValue<MValueNumber<float, double, 0, 0>>("float");
  RegisterValue<MValueNumber<double, double, 0, 0>>("double");
  RegisterValue<MValueStepDouble>("stepdouble");
  RegisterValue<MValuePercents>("percents");
  RegisterValue<MValueSignalGeneratorShape>("signalgeneratorshape");
  RegisterValue<MValueScaleLogT<MValueFrequencyLinear>>("frequency");
  RegisterValue<MValueFrequencyLog>("frequencylog");
  RegisterValue<MValueFrequencyLinear>("frequencylinear");
  RegisterValue<MValueVolume>("volume");
  RegisterValue<MValuePanorama>("panorama");
  RegisterValue<MValuePitch>("pitch");
  RegisterValue<MValueTimeMS>("timems");
  RegisterValue<MValueEnumT<MStdIcon>>("stdicon");
  RegisterValue<MValueEnumT<MStdBitmap>>("stdbitmap");
  RegisterValue<MValueEnumT<MStdCursor>>("stdcursor");
  RegisterValue<MValueEnumT<MStdFont>>("stdfont");
  RegisterValue<MValueEnumT<MStdColor>>("stdcolor");
  RegisterValue<MValueEnumT<MHorizontalObjectLayout>>("horizontalobjectlayout");
  RegisterValue<MValueEnumT<MVerticalObjectLayout>>("verticalobjectlayout");
  RegisterValue<MValueEnumT<MLocale::Language>>("language");
  RegisterValue<MValueEnumT<MLocale::Country>>("country");
  RegisterValue<MValueEnumT<MThread::Priority>>("threadpriority");
  RegisterValue<MValueEnumT<MControlType>>("controltype");
  RegisterValue<MValueEnumT<MCaptionType>>("captiontype");
  RegisterValue<MValueEnumT<MModalValue>>("modalvalue");
  RegisterValue<MValueEnumT<MCheckBoxState>>("checkboxstate");
}

MControlXmlLoader::~MControlXmlLoader()
{
  for (MList<ValueCreator>& bucket : m_valueCreators)
    bucket.Clear();
  m_valueCreatorCount = 0;
  for (MList<Creator>& bucket : m_creators)
    bucket.Clear();
  m_creatorCount = 0;
}

int MControlXmlLoader::GetBucket(MStringT<60> const& name, int buckets) noexcept
{
  return static_cast<int>(MStringAndHashT<24>::ComputeHash(name.GetView()) & static_cast<unsigned>(buckets - 1));
}

void MControlXmlLoader::AddCreator(Creator* creator)
{
  InsertSorted(m_creators[GetBucket(creator->GetName(), CreatorBuckets)], creator);
  ++m_creatorCount;
}

void MControlXmlLoader::AddValueCreator(ValueCreator* creator)
{
  InsertSorted(m_valueCreators[GetBucket(creator->GetName(), ValueCreatorBuckets)], creator);
  ++m_valueCreatorCount;
}

MControlXmlLoader::Creator* MControlXmlLoader::GetCreator(MStringT<60> const& name) const noexcept
{
  return Find(m_creators[GetBucket(name, CreatorBuckets)], name);
}

MControlXmlLoader::ValueCreator* MControlXmlLoader::GetValueCreator(MStringT<60> const& name) const noexcept
{
  return Find(m_valueCreators[GetBucket(name, ValueCreatorBuckets)], name);
}

MValue* MControlXmlLoader::CreateValue(MXmlItem& item) const
{
  MStringT<60> type = item.GetExistingAttribute("type").GetString();
  ValueCreator* creator = GetValueCreator(type);
  return creator ? creator->Create(item) : nullptr;
}

void MGlobals::CreateControlXmlLoader()
{
  if (!ControlXmlLoader)
    ControlXmlLoader.Reset(new MControlXmlLoader, [](MControlXmlLoader* doomed) noexcept { delete doomed; });
}
