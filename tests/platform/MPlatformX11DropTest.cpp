// Drops on our top-level windows from a drag source of the test's own (XDND 5, on another connection to an Xvfb
// of the test's own): the files of a "text/uri-list" reach the callback, everything else is refused and the source
// always hears how the drop ended.
#include "platform/x11/MPlatformUriList.h"
#include "platform/x11/MPlatformX11WindowBackend.h"

#include "support/MTestRequirements.h"
#include "support/MXvfb.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using MPlatform::Rect;
using MPlatform::WindowId;
using MPlatform::X11WindowBackend;

namespace
{
  /// A drag source: its own connection and window, owning XdndSelection with a list it hands out on request.
  struct Source
  {
    // A null name makes Xlib read DISPLAY, so the test's own server has to be running before a
    // Source is built. Null if the connection fails; the tests assert on it before they send
    // anything.
    Display* Dpy = XOpenDisplay(nullptr);
    ::Window Window = 0;
    Atom Enter = 0;
    Atom Position = 0;
    Atom StatusMessage = 0; // XdndStatus (Xlib names a type "Status")
    Atom Leave = 0;
    Atom Drop = 0;
    Atom Finished = 0;
    Atom Selection = 0;
    Atom TypeList = 0;
    Atom UriList = 0;
    // The property by which a window announces the XDND version it takes.
    Atom Aware = 0;
    std::string Data;
    // The type put on the handed-out data. It is independent of the type offered in XdndEnter, so
    // a test can make the two disagree.
    Atom DataType = 0;
    // When false, selection requests are read from the queue and dropped without a reply.
    bool Answer = true;

    Source()
    {
      if (!Dpy)
        return;
      // It is not mapped: it only owns the selection and names the source in the messages.
      Window = XCreateSimpleWindow(Dpy, DefaultRootWindow(Dpy), 0, 0, 1, 1, 0, 0, 0);
      Enter = XInternAtom(Dpy, "XdndEnter", False);
      Position = XInternAtom(Dpy, "XdndPosition", False);
      StatusMessage = XInternAtom(Dpy, "XdndStatus", False);
      Leave = XInternAtom(Dpy, "XdndLeave", False);
      Drop = XInternAtom(Dpy, "XdndDrop", False);
      Finished = XInternAtom(Dpy, "XdndFinished", False);
      Selection = XInternAtom(Dpy, "XdndSelection", False);
      TypeList = XInternAtom(Dpy, "XdndTypeList", False);
      UriList = XInternAtom(Dpy, "text/uri-list", False);
      Aware = XInternAtom(Dpy, "XdndAware", False);
      DataType = UriList;
      // The target asks the owner of XdndSelection for the data, so ownership has to be settled
      // before the first drop; the XSync makes sure the server has handled it.
      XSetSelectionOwner(Dpy, Selection, Window, CurrentTime);
      XSync(Dpy, False);
    }
    ~Source()
    {
      if (Dpy)
        XCloseDisplay(Dpy);
    }

    void Send(::Window target, Atom type, long l1, long l2, long l3, long l4)
    {
      XEvent message{};
      message.xclient.type = ClientMessage;
      message.xclient.window = target;
      message.xclient.message_type = type;
      message.xclient.format = 32;
      // The first value names the sender, and it is where the target learns whom to answer. With
      // format 32 Xlib takes the values as longs, even where a long has 64 bits.
      message.xclient.data.l[0] = long(Window);
      message.xclient.data.l[1] = l1;
      message.xclient.data.l[2] = l2;
      message.xclient.data.l[3] = l3;
      message.xclient.data.l[4] = l4;
      // With an empty event mask the server delivers the event to the client that created
      // `target`, here the back end's connection.
      XSendEvent(Dpy, target, False, NoEventMask, &message);
      XSync(Dpy, False);
    }

    /// Pumps the back end and answers selection requests until a message of `type` arrives (at most 3 s).
    bool Await(X11WindowBackend& backend, Atom type, XClientMessageEvent& got)
    {
      auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      // Source and back end share this thread, so neither may block while it waits for the other.
      // Each round pumps the back end, drains this connection as far as XPending allows, and then
      // waits briefly.
      while (std::chrono::steady_clock::now() < deadline)
      {
        backend.PumpEvents(100);
        while (XPending(Dpy))
        {
          XEvent event;
          XNextEvent(Dpy, &event);
          if (event.type == SelectionRequest && Answer)
          {
            XSelectionRequestEvent const& request = event.xselectionrequest;
            // The property has to be written before the SelectionNotify goes out, because the
            // notice tells the requestor that the data can be read.
            XChangeProperty(Dpy, request.requestor, request.property, DataType, 8, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(Data.data()), int(Data.size()));
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.property = request.property;
            reply.xselection.time = request.time;
            XSendEvent(Dpy, request.requestor, False, NoEventMask, &reply);
            XFlush(Dpy);
          }
          else if (event.type == ClientMessage && event.xclient.message_type == type)
          {
            got = event.xclient;
            return true;
          }
        }
        backend.WaitForEvents(5);
      }
      return false;
    }

    /// Drags over `target` at root (x, y) and drops; `accepted` the Status answer, the Finished message's flag.
    bool DragAndDrop(X11WindowBackend& backend, ::Window target, int x, int y, bool& statusAccepted,
                     bool& finishedAccepted, bool typeList = false)
    {
      if (typeList)
      {
        // The three types sent inside XdndEnter are all plain strings. The URI list stands only in
        // fourth place of this property, so the target has to read the property to accept the
        // drag.
        Atom const types[] = {XA_STRING, XA_STRING, XA_STRING, UriList};
        XChangeProperty(Dpy, Window, TypeList, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(types), 4);
        // The top byte carries the protocol version, 5, and bit 0 says that there are more than
        // three types, listed in XdndTypeList. The property is therefore set first.
        Send(target, Enter, (5L << 24) | 1, long(XA_STRING), long(XA_STRING), long(XA_STRING));
      }
      else
        Send(target, Enter, 5L << 24, long(UriList), 0, 0);
      // Root coordinates share one value, x in the upper and y in the lower 16 bits: (150, 130)
      // becomes 150 * 65536 + 130 = 9830530.
      Send(target, Position, 0, (long(x) << 16) | long(y), CurrentTime, 0);
      XClientMessageEvent status{};
      if (!Await(backend, StatusMessage, status))
        return false;
      // Bit 0 says whether the target would take the drop. The drop is sent even after a refusal,
      // so that the tests can see how it ends then.
      statusAccepted = (status.data.l[1] & 1) != 0;
      Send(target, Drop, 0, CurrentTime, 0, 0);
      XClientMessageEvent finished{};
      if (!Await(backend, Finished, finished))
        return false;
      finishedAccepted = (finished.data.l[1] & 1) != 0;
      // True means that both answers came and that the final one names `target`; it says nothing
      // about success, which is in the two flags.
      return ::Window(finished.data.l[0]) == target;
    }
  };

  struct Dropped
  {
    WindowId Window = 0;
    std::vector<std::string> Paths;
    int X = -1;
    int Y = -1;
    int Count = 0;
  };
} // namespace

TEST(MPlatformX11Drop, FilesOfThisHostReachTheCallbackAndTheSourceHearsTheEnd)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Source source;
  ASSERT_TRUE(source.Dpy);
  // 300 by 200 pixels with its corner at root (100, 100).
  WindowId const id = backend->CreateWindow(false, "drop", Rect{100, 100, 399, 299});
  ::Window const xid = backend->GetXWindow(id);
  backend->SetVisible(id, true);
  backend->PumpEvents(100);

  // Our top-level windows say they take XDND 5.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads one item and leaves the property in place. `data` comes back null if the property is
  // missing; otherwise the memory is Xlib's and goes back through XFree.
  XGetWindowProperty(source.Dpy, xid, source.Aware, 0, 1, False, XA_ATOM, &type, &format, &items, &after, &data);
  ASSERT_TRUE(data);
  // Xlib hands out format 32 items as longs, whatever the size of a long.
  EXPECT_EQ(reinterpret_cast<long const*>(data)[0], 5);
  XFree(data);

  Dropped dropped;
  backend->SetDropCallback(id, [&](WindowId window, std::vector<std::string> const& paths, int x, int y) {
    dropped.Window = window;
    dropped.Paths = paths;
    dropped.X = x;
    dropped.Y = y;
    ++dropped.Count;
  });
  // Four entries: a file without a host, a web address, a file on this host and one on another.
  // Only the first and third are ours, and their escapes are decoded: %C3%BC to the two UTF-8
  // bytes of one letter, %20 to a space.
  source.Data = "file:///tmp/K%C3%BChl.wav\r\nhttp://example.com/x\r\nfile://" + MPlatform::GetHostName() +
                "/home/a%20b\r\nfile://elsewhere/etc/passwd\r\n";
  bool status = false;
  bool finished = false;
  ASSERT_TRUE(source.DragAndDrop(*backend, xid, 150, 130, status, finished));
  EXPECT_TRUE(status);
  EXPECT_TRUE(finished);
  EXPECT_EQ(dropped.Count, 1);
  EXPECT_EQ(dropped.Window, id);
  EXPECT_EQ(dropped.Paths, (std::vector<std::string>{"/tmp/K\xC3\xBChl.wav", "/home/a b"}));
  // Relative to the window's top left corner in pixels: 150 - 100 = 50 across and 130 - 100 = 30
  // down.
  EXPECT_EQ(dropped.X, 50);
  EXPECT_EQ(dropped.Y, 30);

  // More than three types, in the source's list.
  source.Data = "file:///one\r\n";
  ASSERT_TRUE(source.DragAndDrop(*backend, xid, 110, 110, status, finished, true));
  EXPECT_TRUE(status);
  EXPECT_TRUE(finished);
  EXPECT_EQ(dropped.Count, 2);
  EXPECT_EQ(dropped.Paths, std::vector<std::string>{"/one"});

  // Data of no file of ours, or of the wrong type: the drop fails and nothing arrives.
  source.Data = "http://example.com/x\r\n";
  // The status answers the offered types alone, while the finish depends on the data, which is
  // fetched only after the drop. That is why the two flags may differ.
  ASSERT_TRUE(source.DragAndDrop(*backend, xid, 150, 130, status, finished));
  EXPECT_TRUE(status) << "the offer looked right";
  EXPECT_FALSE(finished);
  source.Data = "file:///two\r\n";
  // Changes only the label of the delivered data; XdndEnter still offers a URI list.
  source.DataType = XA_STRING;
  ASSERT_TRUE(source.DragAndDrop(*backend, xid, 150, 130, status, finished));
  EXPECT_FALSE(finished);
  EXPECT_EQ(dropped.Count, 2);

  // A source that never hands out its data: the drop ends after the wait.
  source.DataType = source.UriList;
  source.Answer = false;
  auto const start = std::chrono::steady_clock::now();
  ASSERT_TRUE(source.DragAndDrop(*backend, xid, 150, 130, status, finished));
  EXPECT_FALSE(finished);
  // The lower bound shows that the back end really waited for the data instead of giving up early.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(X11WindowBackend::ClipboardTimeoutMs - 50));
  EXPECT_EQ(dropped.Count, 2);

  // Without a callback the window refuses at once.
  source.Answer = true;
  // The source answers again and its type is right, so the missing callback is the only reason
  // left for the refusal.
  backend->SetDropCallback(id, nullptr);
  ASSERT_TRUE(source.DragAndDrop(*backend, xid, 150, 130, status, finished));
  EXPECT_FALSE(status);
  EXPECT_FALSE(finished);
  EXPECT_EQ(dropped.Count, 2);
}

TEST(MPlatformX11Drop, EmbeddedViewsAreNoDropTargets)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Source source;
  ASSERT_TRUE(source.Dpy);
  WindowId const view = backend->CreateWindow(true, "", Rect{0, 0, 99, 99});
  int calls = 0;
  backend->SetDropCallback(view, [&](WindowId, std::vector<std::string> const&, int, int) { ++calls; });
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(source.Dpy, backend->GetXWindow(view), source.Aware, 0, 1, False, XA_ATOM, &type, &format,
                     &items, &after, &data);
  EXPECT_EQ(data, nullptr) << "no XdndAware on a view";
  if (data)
    XFree(data);
  source.Data = "file:///x\r\n";
  // The messages go out by hand, without waiting for a Status or Finished: the test claims only
  // that the callback stays silent.
  source.Send(backend->GetXWindow(view), source.Enter, 5L << 24, long(source.UriList), 0, 0);
  source.Send(backend->GetXWindow(view), source.Drop, 0, CurrentTime, 0, 0);
  // The rounds give the messages time to arrive and be handled; without them a count of 0 would
  // prove nothing.
  for (int i = 0; i < 10; ++i)
  {
    backend->PumpEvents(100);
    backend->WaitForEvents(5);
  }
  EXPECT_EQ(calls, 0);
}

TEST(MPlatformX11Drop, ADropTargetsFilesReachTheWindowSystemsCallbackInPointsWithYUp)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Source source;
  ASSERT_TRUE(source.Dpy);
  WindowId const id = backend->CreateWindow(false, "drop", Rect{100, 100, 399, 299});
  ::Window const xid = backend->GetXWindow(id);
  backend->SetVisible(id, true);
  backend->PumpEvents(100);
  std::vector<MPlatform::DropData> drops;
  MPlatform::WindowCallbacks callbacks;
  // This route delivers a DropData with the position in points and y up, unlike SetDropCallback,
  // which counts pixels down from the top.
  callbacks.Drop = [&](WindowId window, MPlatform::DropData const& drop) {
    EXPECT_EQ(window, id);
    drops.push_back(drop);
  };
  backend->SetWindowCallbacks(id, callbacks);
  backend->SetDropTarget(id, true);
  source.Data = "file:///tmp/a.wav\r\nfile:///tmp/b%20c.wav\r\n";
  bool status = false;
  bool finished = false;
  // Root (150, 130) is window pixel (50, 30) of a 200 pixel high window: 170 points above its bottom.
  ASSERT_TRUE(source.DragAndDrop(*backend, xid, 150, 130, status, finished));
  EXPECT_TRUE(finished);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].Paths, (std::vector<std::string>{"/tmp/a.wav", "/tmp/b c.wav"}));
  EXPECT_TRUE(drops[0].HasData);
  EXPECT_EQ(drops[0].X, 50.0);
  EXPECT_EQ(drops[0].Y, 170.0);

  // No longer a drop target: the drop is refused and the callback hears nothing.
  backend->SetDropTarget(id, false);
  // This still returns true, because a refused drop is also answered with a Status and a Finished.
  ASSERT_TRUE(source.DragAndDrop(*backend, xid, 150, 130, status, finished));
  EXPECT_FALSE(finished);
  EXPECT_EQ(drops.size(), 1u);
}
