#pragma once
// Where windows stand on the X server, as another X client sees them: a window's place and size
// (xdotool), and the stacking order of the screen's top-level windows (Xlib through Python, since
// the files that include this share their unity batch with the program's headers).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kavotest {

struct TWindowPlace {
  int32_t X = -1, Y = -1, Width = -1, Height = -1;
};

// The window's place on the screen and its size; -1 for what xdotool did not say.
inline TWindowPlace WindowPlace(uint64_t Window) {
  std::string out;
  RunCommand("xdotool getwindowgeometry --shell " + std::to_string(Window), &out);
  const auto value = [&out](const std::string& Key) {
    const size_t at = ("\n" + out).find("\n" + Key + "=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + Key.size() + 1);
  };
  return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

inline bool Overlap(const TWindowPlace& A, const TWindowPlace& B) {
  return A.X < B.X + B.Width && B.X < A.X + A.Width && A.Y < B.Y + B.Height && B.Y < A.Y + A.Height;
}

inline constexpr const char* X11StackScript =
    "import ctypes\n"
    "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
    "x.XOpenDisplay.restype = ctypes.c_void_p\n"
    "x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
    "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
    "x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), "
    "ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]\n"
    "d = x.XOpenDisplay(None); r = ctypes.c_ulong(); p = ctypes.c_ulong(); c = ctypes.POINTER(ctypes.c_ulong)(); "
    "n = ctypes.c_uint()\n"
    "x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(r), ctypes.byref(p), ctypes.byref(c), ctypes.byref(n))\n"
    "print(' '.join(str(c[i]) for i in range(n.value)))\n";

// The root window's children from the bottom of the stack to its top (XQueryTree).
inline std::vector<uint64_t> WindowStack() {
  std::string out;
  if (RunCommand("python3 -c \"" + std::string(X11StackScript) + "\"", &out) != 0) return {};
  std::istringstream in(out);
  std::vector<uint64_t> windows;
  for (uint64_t id = 0; in >> id;) windows.push_back(id);
  return windows;
}

// Whether Upper lies above Lower, both top-level windows without a window manager's frame.
inline bool StackedAbove(uint64_t Upper, uint64_t Lower) {
  const std::vector<uint64_t> stack = WindowStack();
  const auto upper = std::find(stack.begin(), stack.end(), Upper), lower = std::find(stack.begin(), stack.end(), Lower);
  return upper != stack.end() && lower != stack.end() && upper > lower;
}

}  // namespace kavotest
