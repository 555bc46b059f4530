// The reader entry of the ZIP+XML native archive declines every stream and leaves the song empty;
// the load dispatcher declines an archive of that generation by its "mimetype" member, while the
// same archive with another mimetype is unpacked and its song member loaded.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "FileBytes.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"

// Own scope: the test executables compile their files in batches.
namespace loadQXTTestUnit {

using namespace kavotest;

namespace {

std::unique_ptr<TEngineTrack> NamedSong(const std::string& name) {
  auto song = std::make_unique<TEngineTrack>();
  song->New(ettQXT);
  song->Name = name;
  song->Patterns[0]->Vergroessern(4, song->TrackChannelsCount);
  song->Patterns[0]->SetzeNote(0, 0, {49, 1, 0, 0, 255, 255, 0, 0});
  song->PatternOrder.SetzePatternOrderWert(0, 0);
  return song;
}

Bytes Archive(const std::vector<std::pair<std::string, Bytes>>& members) {
  TKavoZIP zip;
  for (const auto& [name, data] : members) {
    TKavoStream s;
    Fill(s, data);
    zip.SetFile(name, s, 10);
  }
  TKavoStream out;
  EXPECT_TRUE(zip.WriteArchive(out));
  return BytesOf(out);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes QXTXMLArchive() {
  TKavoStream out;
  EXPECT_TRUE(NamedSong("xml")->SpeichereQXT(out));
  return BytesOf(out);
}

Bytes ChunkedSong() {
  TKavoStream out;
  EXPECT_TRUE(NamedSong("inner")->SpeichereOldQXT(out));
  return BytesOf(out);
}

TEST(LoadQXT, DeclinesEveryStreamAndEmptiesTheSong) {
  struct TRow {
    const char* Case;
    Bytes Data;
    int32_t Position;  // after the entry: past the bytes it could read
  };
  const TRow rows[] = {
      {"three bytes", {0x50, 0x4B, 0x03}, 3},
      {"an archive of this generation", QXTXMLArchive(), 4},
      {"another ZIP archive", Archive({{"readme.txt", Text("hello")}}), 4},
      {"a chunked native song", ChunkedSong(), 4},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Case);
    auto song = NamedSong("before");
    TKavoStream in;
    Fill(in, row.Data);
    EXPECT_FALSE(song->LadeQXT(in));
    EXPECT_EQ(in.Position(), row.Position);
    EXPECT_EQ(song->Name, "");
    EXPECT_TRUE(IsEmptyPatternNote(song->Patterns[0]->HoleNote(0, 0)));
  }
}

TEST(LoadQXT, TheDispatcherDeclinesArchivesMarkedAsThisGeneration) {
  struct TRow {
    const char* Case;
    Bytes Data;
    bool Loads;
  };
  const Bytes inner = ChunkedSong();
  const TRow rows[] = {
      {"a saved archive", QXTXMLArchive(), false},
      {"marked, holding a song", Archive({{"mimetype", Text("audio/qxt")}, {"song.qxt", inner}}), false},
      {"marked otherwise, holding a song", Archive({{"mimetype", Text("audio/qxt2")}, {"song.qxt", inner}}), true},
      {"unmarked, holding a song", Archive({{"song.qxt", inner}}), true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Case);
    TEngineTrack song;
    TKavoStream in;
    Fill(in, row.Data);
    EXPECT_EQ(song.Load(in), row.Loads);
    EXPECT_EQ(song.Name, row.Loads ? "inner" : "");
  }
}

}  // namespace

}  // namespace loadQXTTestUnit
