// The instrument list page's tools: operations on whole instrument slots (replace, swap,
// exchange, copy, delete with samples, laying the note table over the song, moving slots), the
// envelope tools (scale, resize, cut at the loop, build from four values) and the bulk edits of
// the note table.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Internal/Controls/CustomInstrumentEnvelopeEditor.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageSampleList.h"

namespace PageInstrumentList {

namespace {

// How long a tool's message stays up, in milliseconds; the refusals and the success messages here
// all use it.
constexpr uint32_t InstrumentToolsFlashMs = 1000;

void InstrumentToolsFlash(const std::string& Text) { Globals::ShowFlash(Text, InstrumentToolsFlashMs); }

// After an operation: the page filled again and the screen redrawn.
void InstrumentToolsDone() {
  ReinitPageInstrumentList(true, false);
  Globals::DoRedraw = true;
}

// The current instrument number and the other slot's number when both are usable.
bool InstrumentToolsPair(int32_t Other, int32_t& N) {
  // N is written even when the answer is false; 0 there means no instrument is current. The range
  // 1 to 255 for Other keeps slot 0 and the preview slot out of reach of the tools.
  N = PageInstrumentListCurrentInstrumentNr();
  return N != 0 && Globals::Track && Other >= 1 && Other <= 255;
}

// Hands out the owning pointer itself, so callers can swap, move or free the slot. The pointer may
// be empty, and the caller must have checked Globals::Track, which is used here without a test.
std::unique_ptr<TEngineInstrument>& InstrumentToolsSlot(int32_t Nr) {
  return Globals::Track->Instruments[static_cast<size_t>(Nr)];
}

// Runs Work on every existing pattern's cells; Work answers whether it changed the cell.
template <typename F>
int32_t InstrumentToolsEachCell(TEngineTrack& Song, F&& Work) {
  // Work gets a copy of the cell, so what it alters reaches the pattern only when it answers true
  // and the copy is written back. Empty pattern slots are skipped. The count lets a caller tell
  // "nothing matched" from a real change.
  int32_t changed = 0;
  for (int32_t p = 0; p < TrackPatternSlots; ++p) {
    TEnginePattern* pattern = Song.Patterns[static_cast<size_t>(p)].get();
    if (!pattern) continue;
    for (int32_t c = 0; c < pattern->Channels; ++c)
      for (int32_t r = 0; r < pattern->Rows; ++r) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        if (Work(cell)) {
          pattern->SetzeNote(r, c, cell);
          ++changed;
        }
      }
  }
  return changed;
}

// The envelope editor's envelope, with the page refreshed and the song marked after Work ran
// under the lock (Work answers whether it changed the envelope).
template <typename F>
void InstrumentToolsEnvelopeEdit(F&& Work) {
  // With no envelope showing, this returns without a word, so a caller that reports success must
  // check for an envelope first. Work answering false is how a tool refuses: the refresh is then
  // left out.
  TEngineEnvelope* e = PageInstrumentListCurrentEnvelope();
  if (!e || !Globals::Track) return;
  if (Globals::ChangeSong([&](TEngineTrack&) { return bool(Work(*e)); })) InstrumentToolsDone();
}

}  // namespace

// ---- slot operations

void PageInstrumentListPlainMap(TInstrumentListInstrumentMap& Map) {
  // Fills in the identity, so a caller overwrites just the entries that move. Entry 0 stays 0 in
  // the maps built here, which keeps cells without an instrument as they are.
  for (size_t i = 0; i < Map.size(); ++i) Map[i] = static_cast<int32_t>(i);
}

// Takes no lock, so it has to run inside ChangeSong, as its callers here do. Outside instrument
// mode the cells name samples, and the call does nothing. Each reference is looked up once, so a
// swap needs no spare number: with 3 to 7 and 7 to 3, a cell holding 3 becomes 7 and is not turned
// back.
void PageInstrumentListRemapInstruments(const TInstrumentListInstrumentMap& Map) {
  if (!Globals::Track || !Globals::Track->InstrumentMode) return;
  TEngineTrack& song = *Globals::Track;
  // A negative count is raised to 0 before the cast, which would otherwise make it huge; the array
  // size is the upper limit.
  const size_t drums = std::min(static_cast<size_t>(std::max(song.DrumChannelCount, 0)), song.DrumInstruments.size());
  // Entries above 255 lie outside the instrument numbers a map describes and keep their value.
  for (size_t d = 0; d < drums; ++d)
    if (song.DrumInstruments[d] <= 255) song.DrumInstruments[d] = static_cast<uint16_t>(Map[song.DrumInstruments[d]]);
  InstrumentToolsEachCell(song, [&](TEnginePatternNote& Cell) {
    const int32_t to = Map[Cell.Instrument];
    // Answering false for an unmoved number spares the write and keeps the cell out of the count.
    if (to == Cell.Instrument) return false;
    Cell.Instrument = static_cast<uint8_t>(to & 0xFF);
    return true;
  });
}

// Instruments carry their own number, which goes stale when their pointer moves: after swapping 3
// and 7, the one now in slot 3 still says 7. Run this after slots are moved or assigned. It also
// sets the note table's default sample to the slot number.
void PageInstrumentListRenumberSlots() {
  if (!Globals::Track) return;
  for (int32_t n = 1; n <= 255; ++n)
    if (TEngineInstrument* i = InstrumentToolsSlot(n).get()) {
      i->InstrumentNumber = n;
      i->NoteMapper.DefaultSample = static_cast<uint16_t>(n);
    }
}

// Moves references only; both slots keep their contents. With current slot 4 and Other 9, cells
// and drum channels naming 4 name 9 afterwards, and can no longer be told from those that named 9
// before.
void PageInstrumentListReplaceInstrument(int32_t Other) {
  int32_t n = 0;
  if (!InstrumentToolsPair(Other, n)) return;
  if (Other == n) {
    InstrumentToolsFlash("An instrument cannot be replaced with itself");
    return;
  }
  // Asked here because the remap returns silently in such a song, and the success message would
  // follow all the same.
  if (!Globals::Track->InstrumentMode) {
    InstrumentToolsFlash("This song names samples in its cells, not instruments");
    return;
  }
  Globals::ChangeSong([&](TEngineTrack&) {
    TInstrumentListInstrumentMap map;
    PageInstrumentListPlainMap(map);
    map[static_cast<size_t>(n)] = Other;
    PageInstrumentListRemapInstruments(map);
  });
  InstrumentToolsFlash("Instrument " + std::to_string(n) + " replaced with instrument " + std::to_string(Other));
  InstrumentToolsDone();
}

// With Remap the references follow the instruments, so notes keep their sound under new numbers.
// Without it the cells stay as they are and play whatever now sits in the slot they name. Either
// slot may be empty, since just the pointers are exchanged.
void PageInstrumentListSwapInstruments(int32_t Other, bool Remap) {
  int32_t n = 0;
  if (!InstrumentToolsPair(Other, n)) return;
  if (Other == n) {
    InstrumentToolsFlash("An instrument cannot be swapped with itself");
    return;
  }
  Globals::ChangeSong([&](TEngineTrack& song) {
    std::swap(InstrumentToolsSlot(n), InstrumentToolsSlot(Other));
    PageInstrumentListRenumberSlots();
    // Both numbers now stand for another instrument, so the song must forget both, not just the
    // current one.
    song.ForgetOPL3Instrument(n);
    song.ForgetOPL3Instrument(Other);
    if (Remap) {
      TInstrumentListInstrumentMap map;
      PageInstrumentListPlainMap(map);
      map[static_cast<size_t>(n)] = Other;
      map[static_cast<size_t>(Other)] = n;
      PageInstrumentListRemapInstruments(map);
    }
  });
  InstrumentToolsFlash("Instrument " + std::to_string(n) + (Remap ? " swapped" : " exchanged") + " with instrument " +
                       std::to_string(Other));
  InstrumentToolsDone();
}

// Copies from Other into the current slot. The cells are not touched, so notes naming the current
// slot play the copy from then on.
void PageInstrumentListCopyInstrument(int32_t Other) {
  int32_t n = 0;
  if (!InstrumentToolsPair(Other, n)) return;
  if (Other == n) {
    InstrumentToolsFlash("An instrument cannot be copied onto itself");
    return;
  }
  const TEngineInstrument* source = InstrumentToolsSlot(Other).get();
  if (!source) {
    InstrumentToolsFlash("Instrument " + std::to_string(Other) + " is empty");
    return;
  }
  Globals::ChangeSong([&](TEngineTrack& song) {
    // An existing instrument is reset through the song before it is overwritten; an empty slot
    // gets a new object, because Assign needs one to write into.
    auto& slot = InstrumentToolsSlot(n);
    if (slot)
      song.InstrumentReset(slot.get());
    else
      slot = std::make_unique<TEngineInstrument>(n);
    slot->Assign(*source, &song, &song, 1, false);
    // Gives the copy its own slot number and default sample, whatever Assign brought over from the
    // source.
    PageInstrumentListRenumberSlots();
  });
  InstrumentToolsFlash("Instrument " + std::to_string(Other) + " copied into instrument " + std::to_string(n));
  InstrumentToolsDone();
}

// Runs with the answer to a question, where 1 means go ahead. The slot is looked up at that
// moment, so it is the one current when the answer arrives.
void PageInstrumentListDeleteProc(int32_t Answer) {
  const int32_t n = PageInstrumentListCurrentInstrumentNr();
  if (Answer != 1 || n == 0 || !Globals::Track) return;
  Globals::ChangeSong([&](TEngineTrack& song) {
    if (TEngineInstrument* i = InstrumentToolsSlot(n).get()) {
      // Goes by the note table alone: a sample named there is cleared even if another instrument
      // uses it too. Numbers outside 1 to 255 are passed over.
      for (const uint16_t s : i->NoteMapper.Samples) {
        if (s < 1 || s > 255) continue;
        if (TEngineSample* sample = song.Samples[s].get()) {
          song.SampleReset(sample);
          sample->Clear();
        }
      }
      // The instrument object stays in its slot, emptied, so pointers to it remain valid; the
      // song's reset comes before its contents go.
      song.InstrumentReset(i);
      i->Clear();
    }
  });
  InstrumentToolsFlash("Instrument " + std::to_string(n) + " and its samples are gone");
  InstrumentToolsDone();
  // The samples went too, so the sample list has to be filled again as well as this page.
  PageSampleList::ReinitPageSampleList(true, true);
}

// Lays the note table backwards over the song: a cell's instrument number is read as a sample
// number, and the cell is rewritten to the key of this instrument that plays the same sample at
// the same pitch. Say row 48 holds sample 5 and note 61: a cell with note 61 and number 5 becomes
// note 49 of instrument n.
void PageInstrumentListUpdatePatternDataProc(int32_t Answer) {
  const int32_t n = PageInstrumentListCurrentInstrumentNr();
  if (Answer != 1 || n == 0 || !Globals::Track) return;
  const TEngineInstrument* instrument = InstrumentToolsSlot(n).get();
  if (!instrument) {
    InstrumentToolsFlash("This instrument is empty");
    return;
  }
  // For each sample and pitch, the key of the table that plays it; the lowest row wins.
  std::vector<uint8_t> keys(256 * 128, 0);
  for (int32_t r = 119; r >= 0; --r) {
    const int32_t s = instrument->NoteMapper.Samples[static_cast<size_t>(r)];
    const int32_t k = instrument->NoteMapper.Notes[static_cast<size_t>(r)];
    // Keys are stored from 1 (row + 1), which leaves 0 to mean that no row plays the pair. The
    // highest index is 255 * 128 + 120 = 32760, inside the 32768 entries.
    if (s >= 1 && s <= 255 && k >= 1 && k <= 120) keys[static_cast<size_t>(s * 128 + k)] = static_cast<uint8_t>(r + 1);
  }
  int32_t count = 0;
  Globals::ChangeSong([&](TEngineTrack& song) {
    count = InstrumentToolsEachCell(song, [&](TEnginePatternNote& Cell) {
      if (Cell.Note < 1 || Cell.Note > 120 || Cell.Instrument == 0) return false;
      const uint8_t v = keys[static_cast<size_t>(Cell.Instrument * 128 + Cell.Note)];
      if (v == 0) return false;
      Cell.Note = v;
      Cell.Instrument = static_cast<uint8_t>(n);
      return true;
    });
    // With no match the answer is false, since no cell was written.
    return count > 0;
  });
  InstrumentToolsFlash(count == 0 ? std::string("No cell of the song matches this note table")
                                  : std::to_string(count) + " cells now play instrument " + std::to_string(n));
  InstrumentToolsDone();
}

// A Direction below 1 removes slot Nr and closes the gap; otherwise an empty slot opens at Nr and
// the rest move up. References follow: inserting at 10 turns 10 into 11, removing 10 turns 11 into
// 10 and 10 into 0.
void PageInstrumentListMoveSlots(int32_t Nr, int32_t Direction) {
  if (Nr < 1 || Nr > 255 || !Globals::Track) return;
  TEngineTrack& song = *Globals::Track;
  const bool remove = Direction < 1;
  // The slot whose contents the move would lose: the removed one, or the last one when everything
  // shifts up.
  const int32_t last = remove ? Nr : 255;
  if (const TEngineInstrument* i = InstrumentToolsSlot(last).get(); i && !i->IstLeer(song)) {
    InstrumentToolsFlash(remove ? "This instrument is not empty, wipe it first" : "The last instrument slot is not empty");
    return;
  }
  Globals::ChangeSong([&](TEngineTrack&) {
    // A slot that counts as empty may still hold an object, and the song has to be reset for it
    // before it is freed.
    if (auto& slot = InstrumentToolsSlot(last)) {
      song.InstrumentReset(slot.get());
      slot.reset();
    }
    if (remove) {
      // Upwards here and downwards for the insertion, so every slot is read before it is
      // overwritten. The other way round, the first move would free a neighbour not yet moved. A
      // moved-from pointer is null, which leaves slot 255 empty here and slot Nr empty after an
      // insertion.
      for (int32_t i = Nr; i < 255; ++i) InstrumentToolsSlot(i) = std::move(InstrumentToolsSlot(i + 1));
    } else {
      for (int32_t i = 255; i > Nr; --i) InstrumentToolsSlot(i) = std::move(InstrumentToolsSlot(i - 1));
    }
    PageInstrumentListRenumberSlots();
    TInstrumentListInstrumentMap map;
    PageInstrumentListPlainMap(map);
    for (int32_t i = Nr; i <= 255; ++i) {
      // On insertion 255 would become 256, which is no slot, so it maps to 0.
      const int32_t to = i + (remove ? -1 : 1);
      map[static_cast<size_t>(i)] = to >= 1 && to <= 255 ? to : 0;
    }
    // References to the deleted slot name no instrument afterwards, not the slot below it.
    if (remove) map[static_cast<size_t>(Nr)] = 0;
    PageInstrumentListRemapInstruments(map);
  });
  InstrumentToolsDone();
}

// ---- envelope tools

TEngineEnvelope* PageInstrumentListCurrentEnvelope() {
  // Null unless the editor exists and one of the tabs 1 to 5 is showing; the callers take null to
  // mean there is nothing to edit.
  const TCustomInstrumentEnvelopeEditor* editor = PageInstrumentListInstrumentEnvelopeEditor;
  const int32_t tab = PageInstrumentListVisibleTabPage;
  return editor && tab >= 1 && tab <= 5 ? editor->Envelope : nullptr;
}

// Does not reorder anything: it starts the first point at 0 and pushes each later one at least a
// tick past the point before it. Positions 0, 5, 5, 3 become 0, 5, 6, 7. At 65535 there is no room
// left, so points may share that tick.
void PageInstrumentListEnvelopeSortNodes(TEngineEnvelope& E) {
  if (E.PointCount == 0) return;
  E.Positions[0] = 0;
  for (size_t i = 1; i < std::min<size_t>(E.PointCount, EnvelopeMaxPoints); ++i)
    if (E.Positions[i - 1] >= E.Positions[i])
      E.Positions[i] = E.Positions[i - 1] == 65535 ? uint16_t(65535) : static_cast<uint16_t>(E.Positions[i - 1] + 1);
}

namespace {

void InstrumentToolsScale(TEngineEnvelope& E, double Factor) {
  for (size_t i = 0; i < std::min<size_t>(E.PointCount, EnvelopeMaxPoints); ++i)
    E.Positions[i] = static_cast<uint16_t>(std::clamp(std::nearbyint(E.Positions[i] * Factor), 0.0, 65535.0));
  PageInstrumentListEnvelopeSortNodes(E);
}

}  // namespace

void PageInstrumentListEnvelopeScale(double Factor) {
  InstrumentToolsEnvelopeEdit([&](TEngineEnvelope& E) {
    if (E.PointCount == 0) return false;
    InstrumentToolsScale(E, Factor);
    return true;
  });
}

// Scales by wanted length over present length: from 64 to 96 ticks the factor is 1.5, and a point
// at 32 moves to 48. As points stay at least a tick apart, four points cannot end before tick 3.
void PageInstrumentListEnvelopeResize(int32_t Ticks) {
  const int32_t ticks = std::max(Ticks, 1);
  // The message is gathered while the lock is held and shown once it is released; a refusal sets
  // it too.
  std::string flash;
  InstrumentToolsEnvelopeEdit([&](TEngineEnvelope& E) {
    if (E.PointCount == 0) return false;
    const int32_t last = E.Positions[static_cast<size_t>(E.PointCount - 1)];
    // The last position is the divisor below, so zero has to be turned away.
    if (last == 0) {
      flash = "This envelope has no length to go by";
      return false;
    }
    InstrumentToolsScale(E, static_cast<double>(ticks) / last);
    flash = "Envelope resized to " + std::to_string(ticks) + " ticks";
    return true;
  });
  if (!flash.empty()) InstrumentToolsFlash(flash);
}

void PageInstrumentListEnvelopeLoopCut(bool Front) {
  std::string flash;
  InstrumentToolsEnvelopeEdit([&](TEngineEnvelope& E) {
    if (E.PointCount == 0) return false;
    if (!E.Loop) {
      flash = "This envelope has no loop to cut against";
      return false;
    }
    const int32_t s = E.LoopStart, e = E.LoopEnd, count = E.PointCount;
    // Everything below indexes points by the loop's ends, so both must lie inside the point list
    // and in order.
    if (!(s <= e && e < count)) {
      flash = "The loop of this envelope stands wrong";
      return false;
    }
    if (Front) {
      if (s == 0) {
        flash = "There is nothing in front of the loop";
        return false;
      }
      const uint16_t t0 = E.Positions[static_cast<size_t>(s)];
      // Source and target overlap in the same arrays; as s is above 0, copying upwards reads each
      // point before it is overwritten. With points at 0, 10, 20, 30, 40, 50 and a loop from 2 to
      // 4, positions 0, 10, 20, 30 remain and the loop runs from 0 to 2.
      for (int32_t i = 0; i < count - s; ++i) {
        const size_t d = static_cast<size_t>(i), from = static_cast<size_t>(s + i);
        E.Positions[d] = static_cast<uint16_t>(E.Positions[from] - t0);
        E.Values[d] = E.Values[from];
        E.PointKinds[d] = E.PointKinds[from];
      }
      E.PointCount = static_cast<uint16_t>(count - s);
      E.LoopStart = 0;
      E.LoopEnd = static_cast<uint16_t>(e - s);
      // Sustain ends are point indexes and move down with the points; one that lay in front of the
      // cut lands on point 0.
      E.SustainStart = static_cast<uint16_t>(E.SustainStart > s ? E.SustainStart - s : 0);
      E.SustainEnd = static_cast<uint16_t>(E.SustainEnd > s ? E.SustainEnd - s : 0);
      flash = "Everything in front of the loop cut away";
    } else {
      if (e >= count - 1) {
        flash = "There is nothing behind the loop";
        return false;
      }
      // LoopEnd is the index of the last point kept, hence the + 1. Sustain ends behind it are
      // drawn back onto that point.
      E.PointCount = static_cast<uint16_t>(e + 1);
      E.SustainStart = static_cast<uint16_t>(std::min<int32_t>(E.SustainStart, e));
      E.SustainEnd = static_cast<uint16_t>(std::min<int32_t>(E.SustainEnd, e));
      flash = "Everything behind the loop cut away";
    }
    return true;
  });
  if (!flash.empty()) InstrumentToolsFlash(flash);
}

// Builds five points: a rise to 64, a fall to Sustain, a 16-tick hold and a fall to 0. With 10,
// 20, 40, 30 they stand at ticks 0, 10, 30, 46, 76 with values 0, 64, 40, 40, 0. Times are at
// least 1 tick and Sustain is limited to 0 to 64. False means that no envelope is showing.
bool PageInstrumentListEnvelopeADSR(int32_t Attack, int32_t Decay, int32_t Sustain, int32_t Release) {
  if (!PageInstrumentListCurrentEnvelope()) return false;
  const int32_t a = std::max(Attack, 1), d = std::max(Decay, 1), r = std::max(Release, 1);
  const uint8_t s = static_cast<uint8_t>(std::clamp(Sustain, 0, 64));
  InstrumentToolsEnvelopeEdit([&](TEngineEnvelope& E) {
    const struct {
      int32_t Tick;
      uint8_t Value, Kind;
    } nodes[5] = {{0, 0, EnvelopeKindCosine},
                  {a, 64, EnvelopeKindLinear},
                  {a + d, s, EnvelopeKindLinear},
                  {a + d + 16, s, EnvelopeKindCosine},
                  {a + d + 16 + r, 0, EnvelopeKindDefault}};
    for (size_t i = 0; i < 5; ++i) {
      // Ticks are 16-bit: a sum past 65535 wraps as the stored field does, and the repair
      // below puts the nodes back in order.
      E.Positions[i] = static_cast<uint16_t>(nodes[i].Tick);
      E.Values[i] = nodes[i].Value;
      E.PointKinds[i] = nodes[i].Kind;
    }
    E.PointCount = 5;
    PageInstrumentListEnvelopeSortNodes(E);
    // The sustain loop spans points 2 and 3, which share one value, so a held note stays at that
    // level. The ordinary loop is cleared because its indexes referred to the old points.
    E.SustainLoop = true;
    E.SustainStart = 2;
    E.SustainEnd = 3;
    E.Loop = false;
    E.LoopStart = E.LoopEnd = 0;
    E.Active = true;
    return true;
  });
  InstrumentToolsFlash("Envelope built out of the four values");
  return true;
}

// ---- note table edits

void PageInstrumentListNoteTransTranspose(TEngineInstrument& Instrument, int32_t Delta) {
  // Runs on the given instrument without lock or refresh, which are the caller's part. Notes stop
  // at 1 and 120, so a transpose is not always reversible: 119 and 120 moved up by 2 both become
  // 120. The sample column is untouched.
  for (size_t r = 0; r < 120; ++r) {
    uint8_t& note = Instrument.NoteMapper.Notes[r];
    note = static_cast<uint8_t>(std::clamp(note + Delta, 1, 120));
  }
}

void PageInstrumentListNoteTransInsert(TEngineInstrument& Instrument, int32_t Row) {
  if (Row < 0 || Row > 119) return;
  TEngineNoteMapper& m = Instrument.NoteMapper;
  // From the bottom up, so no row is overwritten before it is copied; what stood in row 119 drops
  // out. Row itself keeps its sample, which now also stands one row further down.
  for (int32_t r = 119; r > Row; --r) {
    m.Notes[static_cast<size_t>(r)] = m.Notes[static_cast<size_t>(r - 1)];
    m.Samples[static_cast<size_t>(r)] = m.Samples[static_cast<size_t>(r - 1)];
  }
  const size_t row = static_cast<size_t>(Row);
  // The new row continues the scale from the row above, up to 120; row 0 has none above and starts
  // at 1.
  m.Notes[row] = Row == 0 ? uint8_t(1) : static_cast<uint8_t>(std::min(m.Notes[row - 1] + 1, 120));
}

void PageInstrumentListNoteTransDelete(TEngineInstrument& Instrument, int32_t Row) {
  if (Row < 0 || Row > 119) return;
  TEngineNoteMapper& m = Instrument.NoteMapper;
  // Closes the gap from the top down. The sample of row 119 is left in place, so it stands in rows
  // 118 and 119 after the shift.
  for (int32_t r = Row; r < 119; ++r) {
    m.Notes[static_cast<size_t>(r)] = m.Notes[static_cast<size_t>(r + 1)];
    m.Samples[static_cast<size_t>(r)] = m.Samples[static_cast<size_t>(r + 1)];
  }
  // The freed last row continues the scale: in a table running from 1 to 120, row 118 now holds
  // 120, and row 119 stays at the limit of 120.
  m.Notes[119] = static_cast<uint8_t>(std::min(m.Notes[118] + 1, 120));
}

}  // namespace PageInstrumentList
