#include "gui/windowsystem/MWindowSystemClipboard.h"

#include "gui/MClipboard.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"
#include "platform/x11/MPlatformX11WindowBackend.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
  constexpr char const* Utf8TextType = "public.utf8-plain-text";

  [[noreturn]] void Fail(char const* message) { throw MException(MStringT<60>(), MStringT<60>(message), 0); }

  /// The board's UTF-16 text (machine order, up to its first zero unit; an odd last byte is dropped) as UTF-8.
  std::string Utf16ToUtf8(std::string const& data)
  {
    std::vector<unsigned short> units(data.size() / 2 + 1, 0);
    if (data.size() >= 2)
      std::memcpy(units.data(), data.data(), data.size() / 2 * 2);
    return MStringDetail::EncodeUtf8(MStringT<60>(static_cast<unsigned short const*>(units.data())));
  }

  /// UTF-8 from another client (checked leniently: a bad sequence cannot break the text) as the board's UTF-16
  /// with its zero unit.
  std::string Utf8ToUtf16(std::string const& utf8)
  {
    // The buffer may be a view of the string's own characters: the string outlives it.
    MStringT<60> const text = MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
    MBuffer const units = text.GetUTF16(1);
    if (units.GetSize() <= 0)
      return std::string(2, '\0');
    return std::string(static_cast<char const*>(units.GetData()), std::size_t(units.GetSize()));
  }

  class X11Board final : public MClipboard::Board
  {
  public:
    explicit X11Board(MClipboard::Board& fallback) : m_fallback(fallback) {}

    void Put(std::string const& type, std::string const& data) override
    {
      MPlatform::X11WindowBackend* x11 = InUse();
      if (!x11)
        return m_fallback.Put(type, data);
      bool const taken = type == MClipboard::TextType ? x11->SetClipboardText(Utf16ToUtf8(data))
                         : type == Utf8TextType       ? x11->SetClipboardText(data)
                                                      : x11->SetClipboardData(type, data);
      if (!taken)
        Fail("Error copying data to system clipboard.");
    }

    int GetItemCount() override
    {
      MPlatform::X11WindowBackend* x11 = InUse();
      if (!x11)
        return m_fallback.GetItemCount();
      return x11->HasClipboardOwner() ? 1 : 0;
    }

    bool Take(std::string const& type, std::string& data) override
    {
      MPlatform::X11WindowBackend* x11 = InUse();
      if (!x11)
        return m_fallback.Take(type, data);
      using Status = MPlatform::X11WindowBackend::ClipboardStatus;
      // Texts are what other programs offer: a request any text serves reads the selection's text first.
      bool const utf8 = MClipboard::ConformsTo(Utf8TextType, type) && type != MClipboard::TextType;
      if (MClipboard::ConformsTo(MClipboard::TextType, type) || utf8)
      {
        std::string text;
        Status const status = x11->GetClipboardText(text);
        if (status == Status::Ok)
        {
          data = type == Utf8TextType ? text : Utf8ToUtf16(text);
          return true;
        }
        if (status == Status::Failed)
          Fail("Error accessing system clipboard.");
        if (type == MClipboard::TextType || type == Utf8TextType)
          return false;
      }
      std::string bytes;
      switch (x11->GetClipboardData(type, bytes))
      {
      case Status::Ok:
        data = std::move(bytes);
        return true;
      case Status::Failed:
        Fail("Error accessing system clipboard.");
      default:
        return false;
      }
    }

  private:
    static MPlatform::X11WindowBackend* InUse()
    {
      auto* x11 = dynamic_cast<MPlatform::X11WindowBackend*>(&MPlatform::GetWindowBackend());
      return x11 && !x11->IsConnectionLost() ? x11 : nullptr;
    }

    MClipboard::Board& m_fallback;
  };
} // namespace

void MInstallX11ClipboardBoard()
{
  static X11Board* installed = nullptr;
  if (installed)
    return;
  // The board in use now (the in-process one unless another was installed) serves while X11 is not in use.
  static X11Board board(MClipboard::GetBoard());
  installed = &board;
  MClipboard::SetBoard(&board);
}
