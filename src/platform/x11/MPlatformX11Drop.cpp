// Drops from other clients (XDND, version 5) on our top-level windows. The source and its data are outside input:
// only "text/uri-list" is taken, of format 8, at most MaxClipboardBytes, within ClipboardTimeoutMs of the drop, and
// only file URIs of this host reach the callback (ParseFileUriList).
#include "platform/x11/MPlatformUriList.h"
#include "platform/x11/MPlatformX11Connection.h"
#include "platform/x11/MPlatformX11WindowBackend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace MPlatform
{
  namespace
  {
    // Sends one XDND message to the source's window. Format 32 makes Xlib send each of the five
    // longs as a 32-bit value, and with NoEventMask the server delivers the message to the client
    // that created the window.
    void SendToSource(Display* dpy, ::Window source, Atom type, long const (&data)[5])
    {
      XEvent message{};
      message.xclient.type = ClientMessage;
      message.xclient.display = dpy;
      message.xclient.window = source;
      message.xclient.message_type = type;
      message.xclient.format = 32;
      for (int i = 0; i < 5; ++i)
        message.xclient.data.l[i] = data[i];
      // The source may be gone: the error handler swallows what that costs.
      XSendEvent(dpy, source, False, NoEventMask, &message);
      XFlush(dpy);
    }
  } // namespace

  // An unknown id or an embedded view is left alone. An empty callback makes the window refuse
  // drops, because HandleDropEvent accepts only where one is set.
  void X11WindowBackend::SetDropCallback(WindowId id, DropCallback callback)
  {
    for (auto const& w : m_windows)
      if (w->State.Id == id && !w->State.Embedded)
        w->Drop = std::move(callback);
  }

  // Ends the drop under way: XdndFinished tells the source the outcome, then the state is cleared
  // for the next Enter. With Source at 0 nothing is sent. PumpEvents calls this too, when the data
  // takes too long.
  void X11WindowBackend::EndDrop(bool accepted)
  {
    X11Drop& drop = m_x->Drop;
    if (drop.Source && m_x->Usable())
      SendToSource(m_x->Dpy, drop.Source, drop.Finished,
                   {long(drop.Target), accepted ? 1L : 0L, accepted ? long(drop.ActionCopy) : 0L, 0, 0});
    drop.Source = 0;
    drop.Target = 0;
    drop.OffersUriList = false;
    drop.Converting = false;
  }

  // Returns true when the event was used up here, so HandleEvent passes it no further. A drop runs
  // through Enter (note the source and its types), Position (answer with a status), Drop (request
  // the data) and SelectionNotify (parse, finish, call back).
  bool X11WindowBackend::HandleDropEvent(void const* raw)
  {
    XEvent const& event = *static_cast<XEvent const*>(raw);
    X11Drop& drop = m_x->Drop;
    Display* dpy = m_x->Dpy;
    if (event.type == SelectionNotify)
    {
      // Only the answer to our own pending request counts, recognised by its selection and
      // requestor.
      if (!drop.Converting || event.xselection.selection != drop.Selection || event.xselection.requestor != drop.Target)
        return false;
      ::Window const target = drop.Target;
      Window* w = FindX(target);
      std::string list;
      Atom type = None;
      int format = 0;
      bool const read = event.xselection.property != None &&
                        ReadWholeProperty(dpy, target, drop.Property, type, format, list, MaxClipboardBytes);
      std::vector<std::string> paths;
      if (read && type == drop.UriList && format == 8)
        paths = ParseFileUriList(list, GetHostName());
      int const x = drop.X;
      int const y = drop.Y;
      // The source gets its answer before the callback runs, so slow work there does not keep it
      // waiting. A list without a usable path is reported as refused.
      EndDrop(!paths.empty() && w && w->Drop);
      if (!paths.empty() && w && w->Drop)
      {
        DropCallback callback = w->Drop; // it may destroy the window
        callback(w->State.Id, paths, x, y);
      }
      return true;
    }
    if (event.type != ClientMessage || event.xclient.format != 32)
      return false;
    XClientMessageEvent const& message = event.xclient;
    Window* w = FindX(message.window);
    if (!w || w->State.Embedded)
      return false;
    ::Window const source = ::Window(message.data.l[0]);
    if (message.message_type == drop.Enter)
    {
      if (drop.Converting)
        return true; // one drop at a time
      drop.Source = source;
      drop.Target = w->X;
      drop.OffersUriList = false;
      // Bit 0 says that the source has more than three types; otherwise they stand in words 2 to 4
      // of the message itself.
      if (message.data.l[1] & 1)
      {
        // More than three types: the source's list, checked as any other client's data.
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Xlib hands out format-32 items as an array of long, hence the cast below. At most 1024
        // atoms are read.
        if (XGetWindowProperty(dpy, source, drop.TypeList, 0, 1024, False, XA_ATOM, &type, &format, &items, &after,
                               &data) == Success &&
            data && type == XA_ATOM && format == 32)
          for (unsigned long i = 0; i < items; ++i)
            drop.OffersUriList = drop.OffersUriList || Atom(reinterpret_cast<long const*>(data)[i]) == drop.UriList;
        if (data)
          XFree(data);
      }
      else
        for (int i = 2; i < 5; ++i)
          drop.OffersUriList = drop.OffersUriList || Atom(message.data.l[i]) == drop.UriList;
      return true;
    }
    // Drag messages that do not match the last Enter are used up without effect; other client
    // messages stay for the next handler.
    if (source != drop.Source || w->X != drop.Target)
      return message.message_type == drop.Position || message.message_type == drop.Leave ||
             message.message_type == drop.Drop;
    bool const accept = drop.OffersUriList && bool(w->Drop) && !drop.Converting;
    if (message.message_type == drop.Position)
    {
      // The word packs the root position as x << 16 | y: 0x0320012C is x 800, y 300. The
      // translated point is kept in the drop state, since XdndDrop brings no position.
      int const rootX = int((message.data.l[2] >> 16) & 0xFFFF);
      int const rootY = int(message.data.l[2] & 0xFFFF);
      ::Window child = 0;
      XTranslateCoordinates(dpy, m_x->Root, w->X, rootX, rootY, &drop.X, &drop.Y, &child);
      SendToSource(dpy, source, drop.StatusMessage,
                   {long(w->X), accept ? 1L : 0L, 0, 0, accept ? long(drop.ActionCopy) : 0L});
      return true;
    }
    if (message.message_type == drop.Leave)
    {
      // During a conversion the target must stay, or the SelectionNotify for it would no longer
      // match.
      if (!drop.Converting)
      {
        drop.Source = 0;
        drop.Target = 0;
        drop.OffersUriList = false;
      }
      return true;
    }
    if (message.message_type == drop.Drop)
    {
      if (!accept)
      {
        EndDrop(false);
        return true;
      }
      drop.Converting = true;
      drop.Since = std::chrono::steady_clock::now();
      // Removes old contents first, so that what is read later is the source's answer.
      XDeleteProperty(dpy, w->X, drop.Property);
      XConvertSelection(dpy, drop.Selection, drop.UriList, drop.Property, w->X, Time(message.data.l[2]));
      XFlush(dpy);
      return true;
    }
    return false;
  }
} // namespace MPlatform
