#include "gui/MControlXmlLoader.h"

#include "runtime/MGlobals.h"
#include "kernel/strings/MStringAndHash.h"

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

void MGlobals::CreateControlXmlLoader()
{
  if (!ControlXmlLoader)
    ControlXmlLoader.Reset(new MControlXmlLoader, [](MControlXmlLoader* doomed) noexcept { delete doomed; });
}
