/*
 * Passes typed byte strings between callers and whichever board is current: the installed one, or
 * a function-local in-process board when the global pointer is null. The overloads stack: item
 * trees become text, text becomes UTF-16 bytes, and bytes reach the board through one Put or Take,
 * with reading undoing those steps in reverse. A request matches stored data by walking a small
 * table of type parents. The board pointer and the in-process board are unguarded shared state, so
 * calls stay on one thread.
 */
#include "gui/MClipboard.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace
{
  class InProcessBoard final : public MClipboard::Board
  {
  public:
    void Put(std::string const& type, std::string const& data) override
    {
      // Dropping the old entries first keeps the list at one flavour at most, which is why the
      // item count is only ever 0 or 1.
      m_items.clear();
      m_items.emplace_back(type, data);
    }
    int GetItemCount() override { return m_items.empty() ? 0 : 1; }
    bool Take(std::string const& type, std::string& data) override
    {
      // The stored type may be more specific than the requested one: data put as UTF-16 plain text
      // also answers "public.text".
      for (auto const& flavour : m_items)
        if (MClipboard::ConformsTo(flavour.first, type))
        {
          data = flavour.second;
          return true;
        }
      return false;
    }
    void Clear() noexcept { m_items.clear(); }

  private:
    std::vector<std::pair<std::string, std::string>> m_items;
  };

  InProcessBoard& InProcess()
  {
    static InProcessBoard board;
    return board;
  }

  MClipboard::Board* g_board = nullptr;

  [[noreturn]] void Fail(char const* message) { throw MException(MStringT<60>(), MStringT<60>(message), 0); }
}

MClipboard::Board& MClipboard::GetBoard() { return g_board ? *g_board : InProcess(); }

MClipboard::Board* MClipboard::SetBoard(Board* board) noexcept
{
  Board* previous = g_board;
  g_board = board;
  return previous;
}

// Acts on the in-process board even while another one is installed; that other board is not
// touched.
void MClipboard::ClearInProcessBoard() noexcept { InProcess().Clear(); }

void MClipboard::Set(MStringT<60> const& type, MBuffer const& data)
{
  std::string bytes;
  // An empty buffer skips the copy, so its data pointer is never read and an empty string is
  // stored.
  if (data.GetSize() > 0)
    bytes.assign(static_cast<char const*>(data.GetData()), std::size_t(data.GetSize()));
  GetBoard().Put(MStringDetail::EncodeUtf8(type), bytes);
}

void MClipboard::Get(MStringT<60> const& type, MBuffer& data)
{
  Board& board = GetBoard();
  if (board.GetItemCount() <= 0)
    Fail("System clipboard is empty.");
  std::string bytes;
  // A flavour that exists but holds no bytes fails just like a missing one, so the copy below has
  // at least one byte.
  if (!board.Take(MStringDetail::EncodeUtf8(type), bytes) || bytes.empty())
    Fail("Clipboard is empty.");
  data.Allocate(static_cast<long long>(bytes.size()));
  std::memcpy(data.GetData(), bytes.data(), bytes.size());
}

void MClipboard::Set(MStringT<60> const& text)
{
  MBuffer const units = text.GetUTF16(1);
  Set(MStringT<60>(TextType), units);
}

MStringT<60> MClipboard::Get()
{
  MBuffer data;
  Get(MStringT<60>(TextType), data);
  // Two more bytes for the terminating unit; an odd byte count loses its last byte.
  long long const units = data.GetSize() / 2;
  data.Allocate((units + 1) * 2);
  auto* p = static_cast<unsigned short*>(data.GetData());
  p[units] = 0;
  return MStringT<60>(static_cast<unsigned short const*>(p));
}

bool MClipboard::HasText()
{
  Board& board = GetBoard();
  if (board.GetItemCount() <= 0)
    return false;
  std::string bytes;
  if (!board.Take(TextType, bytes))
    return false;
  // An empty text is stored as its zero unit alone, two zero bytes, and counts as no text. Testing
  // both bytes of the first unit works in either byte order.
  return bytes.size() >= 2 && (bytes[0] != 0 || bytes[1] != 0);
}

bool MClipboard::ConformsTo(std::string const& type, std::string const& wanted) noexcept
{
  static constexpr char const* Parents[][2] = {
      {"public.utf16-plain-text", "public.plain-text"}, {"public.utf8-plain-text", "public.plain-text"},
      {"public.plain-text", "public.text"},             {"public.text", "public.data"},
      {"public.png", "public.image"},                   {"public.image", "public.data"},
  };
  // The view points into `type` or at the table's literals, so climbing the chain allocates
  // nothing.
  std::string_view current = type;
  for (;;)
  {
    if (current == wanted)
      return true;
    std::string_view parent;
    // Each type has at most one parent here, and the links must stay free of cycles or the outer
    // loop would not end. "public.png" asked for as "public.data" takes two steps, through
    // "public.image"; the reverse request fails, as "public.data" has no parent.
    for (auto const& link : Parents)
      if (current == link[0])
        parent = link[1];
    if (parent.empty())
      return false;
    current = parent;
  }
}

void MClipboard::Set(MXmlItem& item, char base64)
{
  if (base64)
  {
    Set(item.SaveBASE64());
    return;
  }
  MMemoryStream memory;
  item.SaveXML(memory, 0, 0);
  long long const size = memory.GetSize();
  Set(MStringDetail::DecodeUtf8Lenient(reinterpret_cast<char const*>(memory.GetData()), std::size_t(size)));
}

void MClipboard::Get(MXmlItem& item)
{
  MStringT<60> const text = Get();
  if (text.IsEmpty())
  {
    item.Clear();
    return;
  }
  std::string const bytes = MStringDetail::EncodeUtf8(text);
  MMemoryStream memory;
  memory.Write(bytes.data(), static_cast<long long>(bytes.size()));
  // Writing leaves the position behind the last byte, so the stream is rewound before the loader
  // reads it.
  memory.Seek(0, MStream::SeekOrigin(0));
  item.Load(memory);
}
