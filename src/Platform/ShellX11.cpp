#include "Platform/ShellX11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace Platform {

struct TShellX11::TAtoms {
  Atom WMProtocols, WMDeleteWindow, Clipboard, Utf8String, Targets, Text, Incr, NetWMState,
      NetWMStateFullScreen, NetWMName, NetSupportingWMCheck, NetActiveWindow, Transfer;
};

namespace {

// Window sides are never reported below 16 pixels, nor above what a render device can draw.
int32_t ClampWindowSide(int32_t v) { return std::clamp(v, 16, 16384); }

::Display* Dpy(void* p) { return static_cast<::Display*>(p); }

// An X protocol error (a plug-in destroyed its window, a property vanished) is reported by the
// failing call's result; Xlib's default handler would end the whole program instead.
int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// The connection to the server is gone (the server ended, or a tool such as xkill cut this client
// off). Xlib would end the process on the spot; the shell is told instead, and the program ends as
// a close does, with its settings and the recovery file written.
// Xlib's handler of the loss returns, so that the connection's exit handler runs: the shell's for
// its own connection, Xlib's, which ends the process, for any other.
void ConnectionLost(::Display*, void* Shell) { static_cast<TShellX11*>(Shell)->MarkConnectionLost(); }
int ReturnFromIOError(::Display*) { return 0; }

// The first code point of a UTF-8 text; 0 for an empty or malformed start.
uint32_t FirstCodePoint(const char* s, int n) {
  if (n <= 0) return 0;
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  if (u[0] < 0x80) return u[0];
  int len = u[0] >= 0xF0 ? 4 : u[0] >= 0xE0 ? 3 : u[0] >= 0xC0 ? 2 : 0;
  if (len == 0 || len > n) return 0;
  uint32_t cp = u[0] & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if ((u[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (u[i] & 0x3F);
  }
  return cp;
}

std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) out += char(c);
    else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Characters beyond Latin-1 become "?": a client asking for STRING can show nothing else.
std::string Utf8ToLatin1(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const uint32_t cp = FirstCodePoint(s.data() + i, int(std::min(len, s.size() - i)));
    out += cp != 0 && cp < 0x100 ? char(cp) : (c == 0 ? '\0' : '?');
    i += len;
  }
  return out;
}

// The modifier mask of the program from an X state: Shift, Ctrl, Alt (Mod1), Caps Lock.
uint32_t ModStateFromX(unsigned int State) {
  uint32_t m = 0;
  if (State & ShiftMask) m |= 0x0001;
  if (State & ControlMask) m |= 0x0040;
  if (State & Mod1Mask) m |= 0x0100;
  if (State & LockMask) m |= 0x2000;
  return m;
}

}  // namespace

TShellX11::TShellX11(TClock& Clock) : Clock(Clock), WakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TShellX11::~TShellX11() {
  ProgramDone();
  if (WakeFd >= 0) close(WakeFd);
}

bool TShellX11::ProgramWaitEvents(uint32_t Milliseconds) {
  if (!Usable() || WakeFd < 0 || &Clock != &SystemClock()) return false;
  ::Display* d = Dpy(Display);
  // Events already read from the connection wait in Xlib's queue, where poll cannot see them.
  if (XPending(d) > 0) return true;
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {WakeFd, POLLIN, 0}};
  poll(fds, 2, int(std::min<uint32_t>(Milliseconds, 60000)));
  if (fds[1].revents & POLLIN) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(WakeFd, &count, sizeof count);
  }
  return true;
}

void TShellX11::WakeUp() {
  if (WakeFd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = write(WakeFd, &one, sizeof one);
}

bool TShellX11::ProgramInit(TShellListener& L, int32_t W, int32_t H) {
  if (Display) {
    LastError = "The window is already open";
    return false;
  }
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    LastError = "No X display: DISPLAY is not set, and the window needs an X server";
    return false;
  }
  // A server still taking in the requests of a client that has just gone (a window closed and
  // opened again) can turn the next connection away for a moment: a few tries, 50 ms apart.
  ::Display* d = XOpenDisplay(nullptr);
  for (int tries = 1; !d && tries < 10; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    d = XOpenDisplay(nullptr);
  }
  if (!d) {
    LastError = std::string("Cannot open the X display \"") + name + "\": no X server answers there";
    return false;
  }
  XSetErrorHandler(IgnoreXError);
  XSetIOErrorHandler(ReturnFromIOError);
  XSetIOErrorExitHandler(d, ConnectionLost, this);
  Lost = false;
  Display = d;
  Root = DefaultRootWindow(d);
  Atoms = std::make_unique<TAtoms>();
  Atoms->WMProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atoms->WMDeleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Atoms->Clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atoms->Utf8String = XInternAtom(d, "UTF8_STRING", False);
  Atoms->Targets = XInternAtom(d, "TARGETS", False);
  Atoms->Text = XInternAtom(d, "TEXT", False);
  Atoms->Incr = XInternAtom(d, "INCR", False);
  Atoms->NetWMState = XInternAtom(d, "_NET_WM_STATE", False);
  Atoms->NetWMStateFullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  Atoms->NetWMName = XInternAtom(d, "_NET_WM_NAME", False);
  Atoms->NetSupportingWMCheck = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atoms->NetActiveWindow = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Atoms->Transfer = XInternAtom(d, "KAVOTRACKER_SELECTION", False);

  Width = ClampWindowSide(W);
  Height = ClampWindowSide(H);
  const int screen = DefaultScreen(d);
  const int x = std::max(0, (DisplayWidth(d, screen) - Width) / 2);
  const int y = std::max(0, (DisplayHeight(d, screen) - Height) / 2);
  Window = XCreateSimpleWindow(d, Root, x, y, unsigned(Width), unsigned(Height), 0, BlackPixel(d, screen),
                               BlackPixel(d, screen));
  if (!Window) {
    LastError = "Cannot create the X window";
    XCloseDisplay(d);
    Display = nullptr;
    return false;
  }
  XSelectInput(d, Window,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   StructureNotifyMask | ExposureMask | FocusChangeMask);
  Atom protocols[] = {Atoms->WMDeleteWindow};
  XSetWMProtocols(d, Window, protocols, 1);
  SetTitle(Window, "KavoTracker");
  XClassHint* hint = XAllocClassHint();
  if (hint) {
    char name[] = "kavotracker", cls[] = "KavoTracker";
    hint->res_name = name;
    hint->res_class = cls;
    XSetClassHint(d, Window, hint);
    XFree(hint);
  }
  XSizeHints* hints = XAllocSizeHints();
  if (hints) {
    hints->flags = PPosition | PMinSize;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->min_height = 16;
    XSetWMNormalHints(d, Window, hints);
    XFree(hints);
  }
  // Held keys then repeat as presses only, without a release before each.
  XkbSetDetectableAutoRepeat(d, True, nullptr);
  // The input method gives the typed characters of every layout as UTF-8; without one, the
  // core lookup gives Latin-1. It takes the user's character locale when it opens; the process
  // keeps its own for everything else.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string before = current ? current : "C";
  std::setlocale(LC_CTYPE, "");
  XSetLocaleModifiers("");
  XIM im = XOpenIM(d, nullptr, nullptr, nullptr);
  if (im) {
    XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, ::Window(Window),
                       XNFocusWindow, ::Window(Window), nullptr);
    if (ic) {
      InputMethod = im;
      InputContext = ic;
    } else {
      XCloseIM(im);
    }
  }
  std::setlocale(LC_CTYPE, before.c_str());
  Gc = XCreateGC(d, Window, 0, nullptr);
  XMapWindow(d, Window);
  XEvent ev;
  // Drawing, input and the tests' X tools act on a window that is on screen.
  WaitForEvent(MapNotify, Window, &ev, 2000);
  Listener = &L;
  Running = true;
  Listener->Resize(Width, Height);
  // A window that opens under the pointer gets no motion until the pointer moves: the program's
  // own cursor is drawn where the pointer already is, not in the window's corner.
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  if (XQueryPointer(d, ::Window(Window), &root, &child, &rootX, &rootY, &winX, &winY, &mask) && winX >= 0 && winY >= 0 &&
      winX < Width && winY < Height)
    Listener->MousePosition(winX, winY);
  return true;
}

bool TShellX11::ProgramDone() {
  if (!Display) return true;
  PluginWindowDoneAll();
  ::Display* d = Dpy(Display);
  // Over a lost connection the requests go nowhere, but Xlib's own records of them are freed.
  if (InputContext) XDestroyIC(static_cast<XIC>(InputContext));
  if (InputMethod) XCloseIM(static_cast<XIM>(InputMethod));
  if (EmptyCursor) XFreeCursor(d, EmptyCursor);
  if (Gc) XFreeGC(d, static_cast<GC>(Gc));
  if (Window && !Lost) XDestroyWindow(d, Window);
  XCloseDisplay(d);
  Display = InputMethod = InputContext = Gc = nullptr;
  Window = Root = EmptyCursor = 0;
  OwnsClipboard = false;
  Running = false;
  Listener = nullptr;
  KeysDown.clear();
  return true;
}

bool TShellX11::ProgramHandleEvents() {
  if (!Usable() || !Running) return Running;
  ::Display* d = Dpy(Display);
  while (Running && !Lost && XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (XFilterEvent(&ev, None)) continue;
    HandleEvent(&ev);
  }
  return Running;
}

void TShellX11::HandleEvent(void* Event) {
  auto& ev = *static_cast<XEvent*>(Event);
  const bool main = ev.xany.window == Window;
  switch (ev.type) {
    case KeyPress:
    case KeyRelease:
      if (main) HandleKey(&ev, ev.type == KeyPress);
      break;
    case MotionNotify:
      if (main) Listener->MousePosition(ev.xmotion.x, ev.xmotion.y);
      break;
    case ButtonPress:
    case ButtonRelease: {
      if (!main) break;
      const bool press = ev.type == ButtonPress;
      const unsigned b = ev.xbutton.button;
      ModState = ModStateFromX(ev.xbutton.state);
      // The wheel's release carries nothing new.
      if (!press && b > 3) break;
      Listener->MousePosition(ev.xbutton.x, ev.xbutton.y);
      if (b >= 1 && b <= 3) {
        if (press) Listener->MouseButton(int32_t(b));
        else {
          Listener->MouseButton(-int32_t(b));
          Listener->MouseButton(0);
        }
      } else if (b == 4 || b == 5) {
        // Button 4 is the wheel turned away from the user: a positive vertical step, code 5.
        const int32_t code = b == 4 ? 5 : 4;
        Listener->MouseButton(code);
        Listener->MouseButton(-code);
        Listener->MouseButton(0);
      }
      break;
    }
    case ConfigureNotify:
      if (main) {
        const int32_t w = ClampWindowSide(ev.xconfigure.width), h = ClampWindowSide(ev.xconfigure.height);
        if (w != Width || h != Height) {
          Width = w;
          Height = h;
          Listener->Resize(w, h);
        }
      }
      break;
    case MappingNotify:
      // The keyboard map changed (another layout): Xlib's copy is read again.
      if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier)
        XRefreshKeyboardMapping(&ev.xmapping);
      break;
    case FocusOut:
      // Keys let go while another window has the keyboard send no release here: the next press
      // of such a key is a fresh one, not a repeat.
      if (main) KeysDown.clear();
      break;
    case DestroyNotify:
      if (main) {
        // Destroyed from outside (a window manager, a tool): the program ends as a close does.
        Window = 0;
        Running = false;
        break;
      }
      for (auto& p : PluginWindows)
        if (p.InUse && p.Window == ev.xdestroywindow.window) {
          p.CloseRequested = true;
          p.Window = 0;  // gone already: nothing to destroy on close
        }
      break;
    case Expose:
      // The last picture drawn without a GPU is put back at once; the program is told as well, as
      // it draws a frame only when something changed (a GPU device's picture needs that frame).
      if (main && ev.xexpose.count == 0) {
        PutPresented();
        Listener->Exposed();
      }
      break;
    case ClientMessage:
      if (ev.xclient.message_type == Atoms->WMProtocols && Atom(ev.xclient.data.l[0]) == Atoms->WMDeleteWindow) {
        if (main) Listener->CloseRequest();
        for (auto& p : PluginWindows)
          if (p.InUse && p.Window == ev.xclient.window) p.CloseRequested = true;
      }
      break;
    case SelectionRequest:
      AnswerSelectionRequest(&ev);
      break;
    case SelectionClear:
      if (ev.xselectionclear.selection == Atoms->Clipboard) OwnsClipboard = false;
      break;
    default:
      break;
  }
}

void TShellX11::HandleKey(void* Event, bool Pressed) {
  auto& ev = *static_cast<XEvent*>(Event);
  ::Display* d = Dpy(Display);
  const uint32_t code = ev.xkey.keycode;
  // Where the server does not support detectable repeat, a held key sends a release and a press
  // with the same time: the release is dropped and the press becomes a repeat.
  if (!Pressed && XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(d, &next);
    if (next.type == KeyPress && next.xkey.keycode == code && next.xkey.time == ev.xkey.time &&
        next.xkey.window == ev.xkey.window)
      return;
  }
  TShellX11Key key;
  key.KeySym = uint32_t(XLookupKeysym(&ev.xkey, 0));
  key.KeyCode = code;
  key.State = ev.xkey.state;
  key.Pressed = Pressed;
  if (Pressed) {
    key.IsRepeat = !KeysDown.insert(code).second;
    char buf[64];
    KeySym sym = 0;
    if (InputContext) {
      Status status = 0;
      const int n = Xutf8LookupString(static_cast<XIC>(InputContext), &ev.xkey, buf, sizeof buf - 1, &sym, &status);
      if (status == XLookupChars || status == XLookupBoth) key.Unicode = FirstCodePoint(buf, n);
    } else {
      const int n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
      if (n > 0) key.Unicode = static_cast<unsigned char>(buf[0]);
    }
  } else {
    KeysDown.erase(code);
  }
  ModState = ModStateFromX(ev.xkey.state);
  Listener->X11Key(key);
}

void TShellX11::AnswerSelectionRequest(void* Event) {
  const XSelectionRequestEvent& req = static_cast<XEvent*>(Event)->xselectionrequest;
  ::Display* d = Dpy(Display);
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = req.requestor;
  reply.xselection.selection = req.selection;
  reply.xselection.target = req.target;
  reply.xselection.time = req.time;
  // Clients older than the convention name no property: the target is the property then.
  const Atom property = req.property != None ? req.property : req.target;
  reply.xselection.property = None;
  // Text longer than one request would need the incremental protocol, which is not offered.
  const size_t limit = size_t(XMaxRequestSize(d)) * 4 - 256;
  if (req.selection == Atoms->Clipboard && OwnsClipboard) {
    if (req.target == Atoms->Targets) {
      const Atom targets[] = {Atoms->Targets, Atoms->Utf8String, Atoms->Text, XA_STRING};
      XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets), 4);
      reply.xselection.property = property;
    } else if ((req.target == Atoms->Utf8String || req.target == Atoms->Text) && ClipboardData.size() <= limit) {
      XChangeProperty(d, req.requestor, property, Atoms->Utf8String, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(ClipboardData.data()), int(ClipboardData.size()));
      reply.xselection.property = property;
    } else if (req.target == XA_STRING && ClipboardData.size() <= limit) {
      const std::string latin1 = Utf8ToLatin1(ClipboardData);
      XChangeProperty(d, req.requestor, property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
      reply.xselection.property = property;
    }
  }
  XSendEvent(d, req.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

bool TShellX11::WaitForEvent(int32_t Type, uint64_t OnWindow, void* Event, uint32_t TimeoutMs) {
  ::Display* d = Dpy(Display);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  XFlush(d);
  for (;;) {
    if (XCheckTypedWindowEvent(d, ::Window(OnWindow), Type, static_cast<XEvent*>(Event))) return true;
    // Requests for our own clipboard are answered while we wait for another client's reply.
    XEvent req;
    while (XCheckTypedWindowEvent(d, ::Window(Window), SelectionRequest, &req)) AnswerSelectionRequest(&req);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, int(std::min<int64_t>(left.count(), 10)));
  }
}

std::string TShellX11::ProgramGetClipboardText() {
  if (!Usable() || !Window || OwnsClipboard) return ClipboardData;
  ::Display* d = Dpy(Display);
  if (XGetSelectionOwner(d, Atoms->Clipboard) == None) return ClipboardData;
  for (Atom target : {Atoms->Utf8String, Atom(XA_STRING)}) {
    XDeleteProperty(d, Window, Atoms->Transfer);
    XConvertSelection(d, Atoms->Clipboard, target, Atoms->Transfer, Window, CurrentTime);
    XEvent ev;
    if (!WaitForEvent(SelectionNotify, Window, &ev, 1000)) return ClipboardData;
    if (ev.xselection.property == None) continue;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // At most 16 MB of text is taken; an incremental transfer (type INCR) is not followed.
    if (XGetWindowProperty(d, Window, Atoms->Transfer, 0, 4L << 20, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success) {
      return ClipboardData;
    }
    std::string text;
    const bool ok = data && format == 8 && type != Atoms->Incr;
    if (ok) text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (!ok) return ClipboardData;
    // The owner says in the property's type what it sent, whatever was asked for.
    ClipboardData = type == XA_STRING ? Latin1ToUtf8(text) : text;
    return ClipboardData;
  }
  return ClipboardData;
}

void TShellX11::ProgramSetClipboardText(const std::string& Text) {
  ClipboardData = Text;
  if (!Usable() || !Window) return;
  ::Display* d = Dpy(Display);
  XSetSelectionOwner(d, Atoms->Clipboard, Window, CurrentTime);
  OwnsClipboard = XGetSelectionOwner(d, Atoms->Clipboard) == Window;
  XFlush(d);
}

bool TShellX11::ProgramGetWindowPosition(int32_t& X, int32_t& Y) {
  if (!Usable() || !Window) return false;
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(Dpy(Display), Window, Root, 0, 0, &x, &y, &child)) return false;
  X = x;
  Y = y;
  return true;
}

void TShellX11::ProgramSetWindowGeometry(int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (!Usable() || !Window) return;
  XMoveResizeWindow(Dpy(Display), Window, X, Y, unsigned(ClampWindowSide(W)), unsigned(ClampWindowSide(H)));
  XFlush(Dpy(Display));
}

bool TShellX11::ProgramGetDesktopArea(TShellRect& Area) {
  if (!Usable()) return false;
  // The root window spans every monitor of the screen.
  const int screen = DefaultScreen(Dpy(Display));
  Area = {0, 0, DisplayWidth(Dpy(Display), screen), DisplayHeight(Dpy(Display), screen)};
  return true;
}

bool TShellX11::HaveWindowManager() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(Dpy(Display), Root, Atoms->NetSupportingWMCheck, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return found;
}

void TShellX11::SetFullScreen(bool On) {
  if (!Usable() || !Window || On == FullScreen) return;
  FullScreen = On;
  ::Display* d = Dpy(Display);
  if (!HaveWindowManager()) {
    // Nobody manages the window (a bare X server): it is given the whole screen, and its place
    // back, directly.
    if (On) {
      WindowBeforeFullScreen = {0, 0, Width, Height};
      ProgramGetWindowPosition(WindowBeforeFullScreen.X, WindowBeforeFullScreen.Y);
      TShellRect desk;
      ProgramGetDesktopArea(desk);
      XMoveResizeWindow(d, Window, desk.X, desk.Y, unsigned(desk.Width), unsigned(desk.Height));
    } else {
      const TShellRect& r = WindowBeforeFullScreen;
      XMoveResizeWindow(d, Window, r.X, r.Y, unsigned(r.Width), unsigned(r.Height));
    }
    XFlush(d);
    return;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = Window;
  ev.xclient.message_type = Atoms->NetWMState;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = On ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  ev.xclient.data.l[1] = long(Atoms->NetWMStateFullScreen);
  ev.xclient.data.l[3] = 1;  // asked by a normal application
  XSendEvent(d, Root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

void TShellX11::ProgramSetSystemCursorVisible(bool Visible) {
  CursorVisible = Visible;
  if (!Usable() || !Window) return;
  ::Display* d = Dpy(Display);
  if (Visible) {
    XUndefineCursor(d, Window);
  } else {
    if (!EmptyCursor) {
      const char bits[1] = {0};
      Pixmap blank = XCreateBitmapFromData(d, Window, bits, 1, 1);
      XColor black{};
      EmptyCursor = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
      XFreePixmap(d, blank);
    }
    XDefineCursor(d, Window, EmptyCursor);
  }
  XFlush(d);
}

TShellNativeWindow TShellX11::ProgramNativeWindow() {
  if (!Display) return {};
  return {1, Display, reinterpret_cast<void*>(uintptr_t(Window))};
}

void TShellX11::ProgramPresentPixels(const uint32_t* Pixels, int32_t W, int32_t H) {
  ProgramPresentPixelsChanged(Pixels, W, H, {{0, 0, W, H}});
}

void TShellX11::ProgramPresentPixelsChanged(const uint32_t* Pixels, int32_t W, int32_t H,
                                            const std::vector<TShellRect>& Changed) {
  if (!Usable() || !Window || !Pixels || W <= 0 || H <= 0) return;
  ::Display* d = Dpy(Display);
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen);
  auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return mask == 0xFF ? s : -1;
  };
  const int rs = shift(visual->red_mask), gs = shift(visual->green_mask), bs = shift(visual->blue_mask);
  if ((depth != 24 && depth != 32) || rs < 0 || gs < 0 || bs < 0) {
    LastError = "The X screen has no 24-bit true-colour visual to show the picture";
    return;
  }
  // The picture kept is of another size: all of it is new.
  const bool whole = PresentWidth != W || PresentHeight != H || PresentBuffer.size() != size_t(W) * size_t(H) * 4;
  const std::vector<TShellRect> all{{0, 0, W, H}};
  std::vector<TShellRect> put;
  for (const TShellRect& r : whole ? all : Changed) {
    const int32_t x0 = std::max(r.X, 0), y0 = std::max(r.Y, 0);
    const int32_t x1 = int32_t(std::min<int64_t>(int64_t(r.X) + r.Width, W));
    const int32_t y1 = int32_t(std::min<int64_t>(int64_t(r.Y) + r.Height, H));
    if (x0 < x1 && y0 < y1) put.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  PresentBuffer.resize(size_t(W) * size_t(H) * 4);
  auto* out = reinterpret_cast<uint32_t*>(PresentBuffer.data());
  for (const TShellRect& r : put)
    for (int32_t y = r.Y; y < r.Y + r.Height; ++y)
      for (size_t i = size_t(y) * size_t(W) + size_t(r.X), end = i + size_t(r.Width); i < end; ++i) {
        const uint32_t p = Pixels[i];
        out[i] = ((p & 0xFF) << rs) | (((p >> 8) & 0xFF) << gs) | (((p >> 16) & 0xFF) << bs);
      }
  PresentWidth = W;
  PresentHeight = H;
  PutPresented(put);
}

void TShellX11::PutPresented(const std::vector<TShellRect>& Rects) {
  if (!Usable() || !Window || PresentBuffer.empty()) return;
  ::Display* d = Dpy(Display);
  const int screen = DefaultScreen(d);
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0,
                               reinterpret_cast<char*>(PresentBuffer.data()), unsigned(PresentWidth),
                               unsigned(PresentHeight), 32, PresentWidth * 4);
  if (!image) return;
  const std::vector<TShellRect> all{{0, 0, PresentWidth, PresentHeight}};
  for (const TShellRect& r : Rects.empty() ? all : Rects)
    XPutImage(d, Window, static_cast<GC>(Gc), image, r.X, r.Y, r.X, r.Y, unsigned(r.Width), unsigned(r.Height));
  image->data = nullptr;  // the buffer is ours
  XDestroyImage(image);
  XFlush(d);
}

void TShellX11::SetTitle(uint64_t OnWindow, const std::string& Title) {
  ::Display* d = Dpy(Display);
  XStoreName(d, OnWindow, Title.c_str());
  XChangeProperty(d, OnWindow, Atoms->NetWMName, Atoms->Utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(Title.data()), int(Title.size()));
}

namespace {

bool RectsOverlap(const TShellRect& A, const TShellRect& B) {
  return A.X < B.X + B.Width && B.X < A.X + A.Width && A.Y < B.Y + B.Height && B.Y < A.Y + A.Height;
}

}  // namespace

bool TShellX11::PluginWindowRect(const TPluginWindow& P, TShellRect& Rect) {
  ::Display* d = Dpy(Display);
  XWindowAttributes a{};
  ::Window child = 0;
  int x = 0, y = 0;
  if (!P.InUse || !P.Window || !XGetWindowAttributes(d, P.Window, &a) ||
      !XTranslateCoordinates(d, P.Window, Root, 0, 0, &x, &y, &child))
    return false;
  Rect = {x, y, a.width, a.height};
  return true;
}

TShellRect TShellX11::PluginWindowPlacement(int32_t W, int32_t H, int32_t Except) {
  ::Display* d = Dpy(Display);
  const int screen = DefaultScreen(d);
  const int32_t sw = DisplayWidth(d, screen), sh = DisplayHeight(d, screen);
  // The open editors where they are on the screen now (the user may have moved them).
  std::vector<TShellRect> open;
  for (size_t i = 0; i < PluginWindows.size(); ++i)
    if (TShellRect r; int32_t(i) + 1 != Except && PluginWindowRect(PluginWindows[i], r)) open.push_back(r);
  const auto overlaps = [&open](const TShellRect& R) {
    return std::any_of(open.begin(), open.end(), [&R](const TShellRect& O) { return RectsOverlap(R, O); });
  };
  const auto fits = [sw, sh](const TShellRect& R) { return R.X >= 0 && R.Y >= 0 && R.X + R.Width <= sw && R.Y + R.Height <= sh; };
  // Room for a window manager's frame between two editors.
  constexpr int32_t gap = 32;
  std::vector<TShellRect> candidates{{std::max(0, (sw - W) / 2), std::max(0, (sh - H) / 2), W, H}};
  for (const TShellRect& o : open) {
    candidates.push_back({o.X + o.Width + gap, o.Y, W, H});
    candidates.push_back({o.X, o.Y + o.Height + gap, W, H});
    candidates.push_back({o.X - gap - W, o.Y, W, H});
    candidates.push_back({o.X, o.Y - gap - H, W, H});
  }
  for (const TShellRect& c : candidates)
    if (fits(c) && !overlaps(c)) return c;
  if (open.empty()) return candidates.front();
  const TShellRect& last = open.back();
  return {std::clamp(last.X + gap, 0, std::max(0, sw - W)), std::clamp(last.Y + gap, 0, std::max(0, sh - H)), W, H};
}

int32_t TShellX11::PluginWindowOpen(const std::string& Title, int32_t W, int32_t H) {
  if (!Usable()) return 0;
  ::Display* d = Dpy(Display);
  const int screen = DefaultScreen(d);
  const int32_t w = std::max(W, 1), h = std::max(H, 1);
  const TShellRect place = PluginWindowPlacement(w, h);
  const ::Window win = XCreateSimpleWindow(d, Root, place.X, place.Y, unsigned(w), unsigned(h), 0,
                                           BlackPixel(d, screen), BlackPixel(d, screen));
  if (!win) return 0;
  XSelectInput(d, win, StructureNotifyMask);
  Atom protocols[] = {Atoms->WMDeleteWindow};
  XSetWMProtocols(d, win, protocols, 1);
  // A window manager puts the window where it was placed, beside the editors already open.
  if (XSizeHints* hints = XAllocSizeHints()) {
    hints->flags = USPosition | PPosition;
    hints->x = place.X;
    hints->y = place.Y;
    XSetWMNormalHints(d, win, hints);
    XFree(hints);
  }
  SetTitle(win, Title);
  XMapWindow(d, win);
  XFlush(d);
  TPluginWindow entry{true, false, win, place};
  return PluginWindowPlace(PluginWindows, entry);
}

void TShellX11::Activate(uint64_t OnWindow) {
  ::Display* d = Dpy(Display);
  if (HaveWindowManager()) {
    // A window manager raises and focuses the window it is asked to make active.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = OnWindow;
    ev.xclient.message_type = Atoms->NetActiveWindow;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // asked by a normal application
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, Root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }
  XRaiseWindow(d, OnWindow);
}

void TShellX11::PluginWindowRaise(int32_t Handle) {
  if (!PluginWindowValid(Handle) || !Usable() || !PluginWindows[size_t(Handle) - 1].Window) return;
  // Without a window manager the keys stay where they were (the program's window takes them).
  Activate(PluginWindows[size_t(Handle) - 1].Window);
  XFlush(Dpy(Display));
}

void TShellX11::ProgramBringForward() {
  if (!Usable() || !Window) return;
  if (std::none_of(PluginWindows.begin(), PluginWindows.end(), [](const TPluginWindow& p) { return p.InUse; })) return;
  ::Display* d = Dpy(Display);
  Activate(Window);
  // The keys come to the window, wherever the pointer is; a window not on screen cannot take them.
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, Window, &a) && a.map_state == IsViewable)
    XSetInputFocus(d, Window, RevertToParent, CurrentTime);
  XFlush(d);
}

bool TShellX11::PluginWindowValid(int32_t Handle) {
  return PluginWindowInUse(PluginWindows, Handle);
}

void TShellX11::PluginWindowClose(int32_t Handle) {
  if (!PluginWindowValid(Handle)) return;
  auto& p = PluginWindows[size_t(Handle) - 1];
  if (Usable() && p.Window) {
    XDestroyWindow(Dpy(Display), p.Window);
    XFlush(Dpy(Display));
  }
  p = {false, true, 0, {}};
}

bool TShellX11::PluginWindowIsClosed(int32_t Handle) {
  return !PluginWindowValid(Handle) || PluginWindows[size_t(Handle) - 1].CloseRequested;
}

void TShellX11::PluginWindowSetTitle(int32_t Handle, const std::string& Title) {
  if (!PluginWindowValid(Handle) || !Usable() || !PluginWindows[size_t(Handle) - 1].Window) return;
  SetTitle(PluginWindows[size_t(Handle) - 1].Window, Title);
  XFlush(Dpy(Display));
}

void TShellX11::PluginWindowSetSize(int32_t Handle, int32_t W, int32_t H) {
  if (!PluginWindowValid(Handle) || !Usable() || !PluginWindows[size_t(Handle) - 1].Window) return;
  ::Display* d = Dpy(Display);
  TPluginWindow& p = PluginWindows[size_t(Handle) - 1];
  const int32_t w = std::max(W, 1), h = std::max(H, 1);
  XResizeWindow(d, p.Window, unsigned(w), unsigned(h));
  // An editor first opens at the size its plug-in gives before it shows (or a stand-in), and may
  // then take another: placed at the first size, it can lie over an editor already open. Where it
  // still stands where it was put (nobody moved it), it is placed again at its new size.
  TShellRect now;
  if (PluginWindowRect(p, now) && now.X == p.Placed.X && now.Y == p.Placed.Y) {
    const TShellRect sized{now.X, now.Y, w, h};
    const bool covers = std::any_of(PluginWindows.begin(), PluginWindows.end(), [&](const TPluginWindow& o) {
      TShellRect r;
      return &o != &p && PluginWindowRect(o, r) && RectsOverlap(sized, r);
    });
    if (covers) {
      p.Placed = PluginWindowPlacement(w, h, Handle);
      XMoveWindow(d, p.Window, p.Placed.X, p.Placed.Y);
    }
  }
  XFlush(d);
}

uint64_t TShellX11::PluginWindowNativeHandle(int32_t Handle) {
  return PluginWindowValid(Handle) ? PluginWindows[size_t(Handle) - 1].Window : 0;
}

void TShellX11::PluginWindowDoneAll() {
  for (size_t i = 0; i < PluginWindows.size(); ++i) PluginWindowClose(int32_t(i) + 1);
  PluginWindows.clear();
}

}  // namespace Platform
