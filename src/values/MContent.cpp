#include "values/MContent.h"

#include <atomic>

struct MContent::Data
{
  std::atomic<int> References{1};
  MStringT<60> Text;
  MSet<char> Options;
  unsigned char DataFlags = 0;
  unsigned char GreyedState = 0;
  std::shared_ptr<MSTML const> STML;
};

MContent::MContent(MStringT<60> const& text, MSet<char> options) : m_data(new Data)
{
  m_data->Text = text;
  m_data->Options = options;
}

MContent::MContent(MContent const& other) noexcept : m_data(other.m_data)
{
  if (m_data)
    m_data->References.fetch_add(1, std::memory_order_relaxed);
}

MContent::MContent(MContent&& other) noexcept : m_data(other.m_data)
{
  other.m_data = nullptr;
}

MContent& MContent::operator=(MContent const& other) noexcept
{
  // Taken before the release: other may be this object.
  Data* data = other.m_data;
  if (data)
    data->References.fetch_add(1, std::memory_order_relaxed);
  Release();
  m_data = data;
  return *this;
}

MContent& MContent::operator=(MContent&& other) noexcept
{
  if (this != &other)
  {
    Release();
    m_data = other.m_data;
    other.m_data = nullptr;
  }
  return *this;
}

MContent::~MContent()
{
  Release();
}

void MContent::Release() noexcept
{
  // acq_rel: the last owner must see every other owner's reads finished before it frees the record.
  if (m_data && m_data->References.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete m_data;
  m_data = nullptr;
}

MStringT<60> MContent::GetText() const
{
  return m_data ? m_data->Text : MStringT<60>();
}

MSet<char> MContent::GetOptions() const noexcept
{
  return m_data ? m_data->Options : MSet<char>();
}

int MContent::GetReferenceCount() const noexcept
{
  return m_data ? m_data->References.load(std::memory_order_relaxed) : 0;
}

unsigned char MContent::GetDataFlags() const noexcept
{
  return m_data ? m_data->DataFlags : 0;
}

unsigned char MContent::GetGreyedState() const noexcept
{
  return m_data ? m_data->GreyedState : 0;
}

void MContent::MakeUnique()
{
  // Records never change once shared: a writer takes its own copy.
  if (!m_data || m_data->References.load(std::memory_order_acquire) == 1)
    return;
  Data* copy = new Data;
  copy->Text = m_data->Text;
  copy->Options = m_data->Options;
  copy->DataFlags = m_data->DataFlags;
  copy->GreyedState = m_data->GreyedState;
  copy->STML = m_data->STML;
  Release();
  m_data = copy;
}

void MContent::SetDataFlags(unsigned char flags)
{
  MakeUnique();
  if (m_data)
    m_data->DataFlags = flags;
}

void MContent::SetGreyedState(unsigned char state)
{
  MakeUnique();
  if (m_data)
    m_data->GreyedState = state;
}

void MContent::SetSTML(std::shared_ptr<MSTML const> document)
{
  MakeUnique();
  if (m_data)
    m_data->STML = std::move(document);
}

MSTML const* MContent::GetSTML() const noexcept
{
  return m_data ? m_data->STML.get() : nullptr;
}
