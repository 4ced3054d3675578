// The CLIPBOARD selection of the X11 back end: serving what we offer (INCR for large data) and reading another
// owner's data, which is outside input: property types and formats are checked, a read stops at its cap, and every
// wait for the owner ends after ClipboardTimeoutMs.
#include "platform/x11/MPlatformX11Connection.h"
#include "platform/x11/MPlatformX11WindowBackend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <poll.h>

namespace MPlatform
{
  namespace
  {
    /// The largest piece put in one property: well inside the server's request limit.
    std::size_t ChunkBytes(Display* dpy)
    {
      long const words = XExtendedMaxRequestSize(dpy) > 0 ? XExtendedMaxRequestSize(dpy) : XMaxRequestSize(dpy);
      std::size_t const limit = std::size_t(words) * 4 > 4096 ? std::size_t(words) * 4 - 1024 : 2048;
      return std::min<std::size_t>(limit, 256 * 1024);
    }

    /// UTF-8 as Latin-1: every character above U+00FF, and every byte of a broken sequence, becomes '?'.
    std::string Latin1(std::string_view utf8)
    {
      std::string out;
      std::size_t i = 0;
      while (i < utf8.size())
      {
        unsigned char const c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80)
        {
          out += char(c);
          ++i;
          continue;
        }
        std::size_t const length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool whole = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k)
          whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (!whole)
        {
          out += '?';
          ++i;
          continue;
        }
        unsigned const code =
            length == 2 ? ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) : 0x100u;
        out += code >= 0x80 && code < 0x100 ? char(code) : '?';
        i += length;
      }
      return out;
    }

    std::string Utf8FromLatin1(std::string const& latin1)
    {
      std::string out;
      for (char ch : latin1)
      {
        unsigned char const c = static_cast<unsigned char>(ch);
        if (c < 0x80)
          out += char(c);
        else
        {
          out += char(0xC0 | (c >> 6));
          out += char(0x80 | (c & 0x3F));
        }
      }
      return out;
    }

    struct Wanted
    {
      int Type;
      ::Window Window;
      Atom What;          // the selection, or the property
      Atom Target = None; // a selection's answer: the target and property asked for
      Atom Property = None;
    };

    Bool Matches(Display*, XEvent* event, XPointer argument)
    {
      Wanted const& wanted = *reinterpret_cast<Wanted const*>(argument);
      if (event->type != wanted.Type)
        return False;
      if (wanted.Type == SelectionNotify)
        // An answer to an earlier read that timed out is not this one's.
        return event->xselection.requestor == wanted.Window && event->xselection.selection == wanted.What &&
               event->xselection.target == wanted.Target &&
               (event->xselection.property == wanted.Property || event->xselection.property == None);
      return event->xproperty.window == wanted.Window && event->xproperty.atom == wanted.What &&
             event->xproperty.state == PropertyNewValue;
    }

    /// Waits for the event, at most `timeoutMs`, leaving every other event queued.
    bool WaitFor(X11WindowBackend::Connection& x, Wanted wanted, XEvent& event, int timeoutMs)
    {
      auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      for (;;)
      {
        if (XCheckIfEvent(x.Dpy, &event, Matches, reinterpret_cast<XPointer>(&wanted)))
          return true;
        if (x.Lost)
          return false;
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
          return false;
        pollfd wait{ConnectionNumber(x.Dpy), POLLIN, 0};
        poll(&wait, 1, int(std::min<long long>(left, 50)));
      }
    }

  } // namespace

  /// Reads the whole property (deleting it), at most `maxBytes` of it. False when it cannot be read or is larger.
  bool ReadWholeProperty(Display* dpy, ::Window window, Atom property, Atom& type, int& format, std::string& bytes,
                         std::size_t maxBytes)
  {
    bytes.clear();
    type = None;
    format = 0;
    long offset = 0;
    for (;;)
    {
      Atom pieceType = None;
      int pieceFormat = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, window, property, offset, 64 * 1024, False, AnyPropertyType, &pieceType, &pieceFormat,
                             &items, &after, &data) != Success)
        return false;
      if (offset > 0 && (pieceType != type || pieceFormat != format))
      {
        if (data)
          XFree(data);
        return false;
      }
      type = pieceType;
      format = pieceFormat;
      // Xlib hands 32-bit items out as longs.
      std::size_t const unit = format == 8 ? 1 : format == 16 ? sizeof(short) : format == 32 ? sizeof(long) : 0;
      std::size_t const size = std::size_t(items) * unit;
      bool const fits = bytes.size() + size <= maxBytes && after <= maxBytes;
      if (data && fits)
        bytes.append(reinterpret_cast<char const*>(data), size);
      if (data)
        XFree(data);
      if (!fits)
      {
        XDeleteProperty(dpy, window, property);
        return false;
      }
      if (after == 0)
        break;
      offset += long(std::size_t(items) * std::size_t(format) / 32);
    }
    // Only a property that was there: deleting a missing one could remove the next piece an INCR owner writes
    // between the read and the delete, which would then be lost.
    if (type != None)
      XDeleteProperty(dpy, window, property);
    return true;
  }

  bool X11WindowBackend::OwnsClipboard() const noexcept
  {
    return m_x->Clipboard.Owned;
  }

  bool X11WindowBackend::HasClipboardOwner() const
  {
    if (m_x->Clipboard.Owned)
      return true;
    return m_x->Usable() && XGetSelectionOwner(m_x->Dpy, m_x->Clipboard.Selection) != None;
  }

  bool X11WindowBackend::TakeClipboard(std::map<unsigned long, std::string> offers)
  {
    X11Clipboard& board = m_x->Clipboard;
    if (!m_x->Usable())
      return false;
    board.Offers.clear();
    for (auto& [target, bytes] : offers)
      board.Offers.emplace(Atom(target), std::move(bytes));
    board.Transfers.clear();
    XSetSelectionOwner(m_x->Dpy, board.Selection, board.Owner, CurrentTime);
    board.Owned = XGetSelectionOwner(m_x->Dpy, board.Selection) == board.Owner;
    if (!board.Owned)
      board.Offers.clear();
    return board.Owned;
  }

  bool X11WindowBackend::SetClipboardText(std::string_view utf8)
  {
    if (!m_x->Usable())
      return false;
    std::string const text(utf8);
    return TakeClipboard({{m_x->Utf8String, text}, {m_x->Clipboard.TextUtf8Mime, text}, {XA_STRING, Latin1(utf8)}});
  }

  bool X11WindowBackend::SetClipboardData(std::string_view type, std::string_view bytes)
  {
    if (!m_x->Usable() || type.empty() || type.find('\0') != std::string_view::npos)
      return false;
    Atom const atom = XInternAtom(m_x->Dpy, std::string(type).c_str(), False);
    return TakeClipboard({{atom, std::string(bytes)}});
  }

  X11WindowBackend::ClipboardStatus X11WindowBackend::ReadClipboard(unsigned long target, std::string& bytes,
                                                                    std::size_t maxBytes, unsigned long& type)
  {
    bytes.clear();
    type = None;
    X11Clipboard& board = m_x->Clipboard;
    if (!m_x->Usable())
      return ClipboardStatus::Failed;
    // Another client may have taken the selection since we last pumped (its SelectionClear still queued): what we
    // offered is no longer the clipboard's.
    if (board.Owned && XGetSelectionOwner(m_x->Dpy, board.Selection) != board.Owner)
    {
      board.Owned = false;
      board.Offers.clear();
    }
    if (board.Owned)
    {
      auto const found = board.Offers.find(Atom(target));
      if (found == board.Offers.end() || found->second.empty())
        return ClipboardStatus::NoSuchType;
      if (found->second.size() > maxBytes)
        return ClipboardStatus::Failed;
      bytes = found->second;
      type = target;
      return ClipboardStatus::Ok;
    }
    Display* dpy = m_x->Dpy;
    if (XGetSelectionOwner(dpy, board.Selection) == None)
      return ClipboardStatus::NoOwner;
    Atom const property = board.Properties[board.NextProperty++ % 4];
    XDeleteProperty(dpy, board.Owner, property);
    XConvertSelection(dpy, board.Selection, Atom(target), property, board.Owner, CurrentTime);
    XFlush(dpy);
    XEvent event;
    if (!WaitFor(*m_x, Wanted{SelectionNotify, board.Owner, board.Selection, Atom(target), property}, event,
                 ClipboardTimeoutMs))
      return ClipboardStatus::Failed;
    if (event.xselection.property == None)
      return ClipboardStatus::NoSuchType;
    Atom pieceType = None;
    int format = 0;
    if (!ReadWholeProperty(dpy, board.Owner, property, pieceType, format, bytes, maxBytes))
    {
      bytes.clear();
      return ClipboardStatus::Failed;
    }
    if (pieceType == board.Incr)
    {
      // A large answer in pieces: each new value of the property is the next one, an empty one ends it.
      bytes.clear();
      std::string piece;
      for (;;)
      {
        if (!WaitFor(*m_x, Wanted{PropertyNotify, board.Owner, property}, event, ClipboardTimeoutMs))
        {
          bytes.clear();
          return ClipboardStatus::Failed;
        }
        Atom chunkType = None;
        int chunkFormat = 0;
        if (!ReadWholeProperty(dpy, board.Owner, property, chunkType, chunkFormat, piece, maxBytes - bytes.size()))
        {
          bytes.clear();
          return ClipboardStatus::Failed;
        }
        XFlush(dpy);
        // The notice of the INCR property itself (deleted since) may still be queued: no property, no piece.
        if (chunkType == None)
          continue;
        if (piece.empty())
          break;
        if (chunkFormat != 8 || (pieceType != board.Incr && chunkType != pieceType))
        {
          bytes.clear();
          return ClipboardStatus::Failed;
        }
        pieceType = chunkType;
        bytes += piece;
      }
      format = 8;
    }
    if (format != 8)
    {
      bytes.clear();
      return ClipboardStatus::Failed;
    }
    type = pieceType;
    return bytes.empty() ? ClipboardStatus::NoSuchType : ClipboardStatus::Ok;
  }

  X11WindowBackend::ClipboardStatus X11WindowBackend::GetClipboardText(std::string& utf8, std::size_t maxBytes)
  {
    utf8.clear();
    ClipboardStatus last = ClipboardStatus::NoSuchType;
    unsigned long const targets[] = {m_x->Utf8String, m_x->Clipboard.TextUtf8Mime, XA_STRING};
    for (unsigned long target : targets)
    {
      unsigned long type = None;
      std::string bytes;
      last = ReadClipboard(target, bytes, maxBytes, type);
      if (last == ClipboardStatus::NoSuchType)
        continue;
      if (last != ClipboardStatus::Ok)
        return last;
      // Only text types count; STRING is Latin-1.
      if (type == XA_STRING)
        utf8 = Utf8FromLatin1(bytes);
      else if (type == m_x->Utf8String || type == m_x->Clipboard.TextUtf8Mime)
        utf8 = std::move(bytes);
      else
        return ClipboardStatus::Failed;
      if (utf8.size() > maxBytes)
      {
        utf8.clear();
        return ClipboardStatus::Failed;
      }
      return ClipboardStatus::Ok;
    }
    return last;
  }

  X11WindowBackend::ClipboardStatus X11WindowBackend::GetClipboardData(std::string_view type, std::string& bytes,
                                                                       std::size_t maxBytes)
  {
    bytes.clear();
    if (!m_x->Usable())
      return ClipboardStatus::Failed;
    if (type.empty() || type.find('\0') != std::string_view::npos)
      return ClipboardStatus::NoSuchType;
    Atom const atom = XInternAtom(m_x->Dpy, std::string(type).c_str(), False);
    unsigned long got = None;
    ClipboardStatus const status = ReadClipboard(atom, bytes, maxBytes, got);
    // An owner that answers with data of another type has none of ours.
    if (status == ClipboardStatus::Ok && got != atom)
    {
      bytes.clear();
      return ClipboardStatus::NoSuchType;
    }
    return status;
  }

  bool X11WindowBackend::HandleClipboardEvent(void const* raw)
  {
    XEvent const& event = *static_cast<XEvent const*>(raw);
    X11Clipboard& board = m_x->Clipboard;
    Display* dpy = m_x->Dpy;
    if (event.type == SelectionClear && event.xselectionclear.window == board.Owner)
    {
      if (event.xselectionclear.selection == board.Selection)
      {
        board.Owned = false;
        board.Offers.clear();
      }
      return true;
    }
    if (event.type == SelectionRequest && event.xselectionrequest.owner == board.Owner)
    {
      XSelectionRequestEvent const& request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.display = dpy;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      reply.property = None;
      // Obsolete clients name no property: the target is the property then.
      Atom const property = request.property != None ? request.property : request.target;
      if (board.Owned && request.selection == board.Selection)
      {
        if (request.target == board.Targets)
        {
          std::vector<Atom> atoms{board.Targets};
          for (auto const& [target, bytes] : board.Offers)
            atoms.push_back(target);
          XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char const*>(atoms.data()), int(atoms.size()));
          reply.property = property;
        }
        else if (auto const found = board.Offers.find(request.target); found != board.Offers.end())
        {
          std::string const& bytes = found->second;
          if (bytes.size() > ChunkBytes(dpy))
          {
            // Too large for one request: the requestor deletes the property for each next piece.
            XSelectInput(dpy, request.requestor, PropertyChangeMask);
            long const size = long(bytes.size());
            XChangeProperty(dpy, request.requestor, property, board.Incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(&size), 1);
            board.Transfers.push_back(X11Clipboard::Transfer{request.requestor, property, request.target, bytes, 0,
                                                             std::chrono::steady_clock::now()});
          }
          else
            XChangeProperty(dpy, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(bytes.data()), int(bytes.size()));
          reply.property = property;
        }
      }
      // The requestor may be gone already: the error handler swallows what that costs.
      XSendEvent(dpy, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(dpy);
      return true;
    }
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
    {
      for (std::size_t i = 0; i < board.Transfers.size(); ++i)
      {
        X11Clipboard::Transfer& transfer = board.Transfers[i];
        if (transfer.Requestor != event.xproperty.window || transfer.Property != event.xproperty.atom)
          continue;
        std::size_t const piece = std::min(ChunkBytes(dpy), transfer.Data.size() - transfer.Sent);
        XChangeProperty(dpy, transfer.Requestor, transfer.Property, transfer.Target, 8, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(transfer.Data.data() + transfer.Sent), int(piece));
        transfer.Sent += piece;
        transfer.Last = std::chrono::steady_clock::now();
        // The empty piece after the last one ends the transfer.
        if (piece == 0)
        {
          XSelectInput(dpy, transfer.Requestor, NoEventMask);
          board.Transfers.erase(board.Transfers.begin() + long(i));
        }
        XFlush(dpy);
        return true;
      }
    }
    return false;
  }

  void X11WindowBackend::DropStaleClipboardTransfers()
  {
    auto const now = std::chrono::steady_clock::now();
    std::erase_if(m_x->Clipboard.Transfers, [&](X11Clipboard::Transfer const& transfer)
                  { return now - transfer.Last > std::chrono::milliseconds(ClipboardTimeoutMs); });
  }
} // namespace MPlatform
