#pragma once
// The program's MIDI input device, as the settings choose it: opened when the main loop starts and
// by the settings page's "Apply now", closed when the loop ends. The main loop drains what it
// queued (MainCore::DoMIDIInPoll).

namespace MainCore {

// Opens Globals::MIDIInDevice on the program's MIDI input when Globals::MIDIInEnabled is set;
// false when it is not set, there is no MIDI input or the device cannot be opened (said by flash).
bool DoMIDIInOpen();
void DoMIDIInClose();

}  // namespace MainCore
