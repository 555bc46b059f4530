#pragma once
// The looks of a frame box (Globals::DrawBox, a control's BoxStyle), named once. A style holds a
// shape in bits 2..4 and one of the colour pairs of Globals::BoxColourPairs in bits 0..1: raised
// (light top and left), sunken (dark top and left), light or dark all round. An outer frame takes
// the first colour of its pair only.

#include <cstdint>

enum TBoxStyle : int32_t {
  bsThinRaised = 0,         // a thin frame on the area's edge cells: a button, a field
  bsThinSunken = 1,         // the same, sunken: a pressed button, a group of values
  bsThinLight = 2,          // the same, light all round
  bsThinOuterDark = 7,      // a thin frame around the area, dark: a menu's inner frame
  bsCorneredRaised = 8,     // a thin frame around the area that meets the frame it sits in
  bsCorneredSunken = 9,     // the same, sunken: a pressed menu bar entry
  bsThickSunken = 17,       // the thick sunken frame around a group of controls or a list
  bsThickOuterLight = 22,   // a thick frame around the area, light: a menu, a dialog
};
