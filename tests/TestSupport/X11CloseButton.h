#pragma once
// Clicking the close button of an X11 window from the tests.

#include <cstdint>
#include <string>

namespace kavotest {

// What a window manager sends when the close button is clicked (WM_DELETE_WINDOW), from another X
// client: Xlib through Python, since this file shares its unity batch with the program's headers.
inline constexpr const char* X11CloseButtonScript =
    "import ctypes, sys\n"
    "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
    "x.XOpenDisplay.restype = ctypes.c_void_p\n"
    "x.XInternAtom.restype = ctypes.c_ulong\n"
    "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
    "x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]\n"
    "x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]\n"
    "class E(ctypes.Structure): _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), "
    "('send_event', ctypes.c_int), ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), "
    "('message_type', ctypes.c_ulong), ('format', ctypes.c_int), ('l', ctypes.c_long * 5), "
    "('pad', ctypes.c_long * 12)]\n"
    "d = x.XOpenDisplay(None); w = int(sys.argv[1]); e = E(); e.type = 33; e.window = w; e.format = 32\n"
    "e.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0); e.l[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)\n"
    "x.XSendEvent(d, w, 0, 0, ctypes.byref(e)); x.XFlush(d); x.XCloseDisplay(d)\n";

// The shell command that sends the close request to the window with that X id.
inline std::string X11CloseButtonCommand(uint64_t Window) {
  return "python3 -c \"" + std::string(X11CloseButtonScript) + "\" " + std::to_string(Window);
}

}  // namespace kavotest
