#pragma once
// The song operations through which a QXI instrument file (a one-instrument song in the native
// format, signature "QXTI") is read and written: the song loader and the native song writer.
// They live in the song object's load and save groups; this is the one place the QXI code
// reaches them through (EngineInstrumentQXISong.cpp).

class TEngineTrack;
class TKavoStream;

namespace EngineQXISong {

// TEngineTrack.Load: loads a whole song file (the ZIP wrapper and every song format) into the
// song. The QXI reader looks at the song's module type afterwards, not at this result.
bool Load(TEngineTrack& song, TKavoStream& stream);
// TEngineTrack.New(ettQXT): makes the song a new empty native song.
void New(TEngineTrack& song);
// TEngineTrack.SpeichereOldQXT: empties the stream and writes the song in the chunked native
// format ("QXTF", total size, chunks, "DONE").
bool Save(TEngineTrack& song, TKavoStream& stream);

}  // namespace EngineQXISong
