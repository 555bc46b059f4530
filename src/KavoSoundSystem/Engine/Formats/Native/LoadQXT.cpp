// The reader entry of the ZIP+XML native archive (".qxtxml"). That generation is an export only:
// the entry empties the song, looks at the first four bytes and declines every stream, archives
// of its own generation included (the ZIP wrapper of the load dispatcher has already declined
// those by their "mimetype" member), so no reader fills a song from such an archive.

#include <cstdint>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

bool TEngineTrack::LadeQXT(TKavoStream& stream) {
  Clear();
  uint8_t signature[4];
  stream.Seek(0);
  stream.Read(signature, 4);
  return false;
}
