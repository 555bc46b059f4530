/*
 * Edits the data of a single sample and renumbers the sample slots of the song. Float work runs
 * through TSampleToolFloatView in a fixed order: Begin converts, Read copies the values out, the
 * tool computes on that copy, Write puts it back and Finish restores the format. The slot tools
 * change the slots or build a number map, then send a rewriting function through the note maps,
 * drum channels and pattern cells so that references follow. Resizing picks a tap count, builds a
 * sinc table and asks PageSampleListFetch for each output value. The functions that take slot
 * numbers wrap this work in Globals::ChangeSong.
 */
#include "Pages/PageSampleListTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"

namespace PageSampleList {

namespace {

constexpr uint32_t SampleToolFlashMs = 1000;
// Also the largest number that fits the 8-bit sample reference of a pattern cell.
constexpr int32_t SampleToolLastSlot = 255;

// 32-bit integer data must not pass here: the view copies the raw bytes straight into floats and
// would misread it.
bool SampleToolIsFloat32(const TEngineSample& Sample) { return Sample.Bits == 32 && Sample.FloatingPoint; }

// Frames the raw data really holds (never more than Length).
uint32_t SampleToolFrames(const TEngineSample& Sample) {
  if (Sample.Channels == 0) return 0;
  // Length can claim more than the buffer holds, and the copies and byte loops below rely on this
  // bound. A stereo sample with Length 1000 but 1600 raw values counts as 800 frames.
  return static_cast<uint32_t>(std::min<size_t>(Sample.Length, Sample.RawValueCount() / Sample.Channels));
}

// The sample as interleaved 32-bit floats for the length of one edit; the remembered format is
// restored by Finish. False when the data cannot be brought into that form.
class TSampleToolFloatView {
public:
  // Notes the format before Begin can change it. The view only refers to the sample, which has to
  // outlive it.
  explicit TSampleToolFloatView(TEngineSample& Sample)
      : Sample(Sample), WasBits(Sample.Bits), WasFloat(Sample.FloatingPoint) {}
  bool Begin() {
    if (SampleToolIsFloat32(Sample)) return true;
    return Sample.ConvertFormat(32, Sample.Channels, true);
  }
  size_t Values() const { return static_cast<size_t>(SampleToolFrames(Sample)) * Sample.Channels; }
  std::vector<float> Read() const {
    std::vector<float> values(Values());
    if (!values.empty()) std::memcpy(values.data(), Sample.Data(), values.size() * sizeof(float));
    return values;
  }
  // Copies no more than the sample holds at this moment, so a tool that changes the length must
  // set the new size and Length before calling this.
  void Write(const std::vector<float>& values) {
    std::memcpy(Sample.Data(), values.data(), std::min(values.size(), Values()) * sizeof(float));
  }
  // Needed on every path after a successful Begin, even when nothing was edited, or the sample
  // would stay in float form. Data that was 32-bit float from the start is not converted.
  void Finish() {
    if (WasBits != 32 || !WasFloat) Sample.ConvertFormat(WasBits, Sample.Channels, WasFloat);
    Sample.Berichtigen(true);
  }

private:
  TEngineSample& Sample;
  int32_t WasBits;
  bool WasFloat;
};

// Gives a borrowed pointer, or null without a song, for a number outside 1..255 and for an empty
// slot. Number 0 is refused because references use it for no sample.
TEngineSample* SampleToolSlot(int32_t Nr) {
  if (!Globals::Track || Nr < 1 || Nr > SampleToolLastSlot) return nullptr;
  return Globals::Track->Samples[static_cast<size_t>(Nr)].get();
}

// A reference at or above N moves by D; one that leaves 1..255 is dropped, and so is one to the
// removed slot itself (it would otherwise name the sample below it). Numbers above 255 name samples
// the page does not move and stay.
int32_t SampleToolShift(int32_t Value, int32_t N, int32_t D) {
  // Removing slot 5 (N 5, D -1) turns 7 into 6 and 5 into 0 and leaves 4 alone. Inserting at 5 (D
  // +1) turns 5 into 6, while 255 would become 256 and is dropped to 0.
  if (Value < N || Value > SampleToolLastSlot) return Value;
  if (D < 0 && Value == N) return 0;
  const int32_t moved = Value + D;
  return moved >= 1 && moved <= SampleToolLastSlot ? moved : 0;
}

// Rewrites every reference to a sample: note maps always, drum channels and pattern cells only
// when the cells name samples (no instrument mode).
template <typename F>
void SampleToolRewriteReferences(TEngineTrack& Song, F&& Rewrite) {
  // Rewrite gets the old number and the width in bits of the field that stores the result, 16 here
  // and 8 for pattern cells. It is called once per reference, so a swap cannot map a number there
  // and back again.
  for (int32_t i = 1; i <= SampleToolLastSlot; ++i) {
    TEngineInstrument* instrument = Song.Instruments[static_cast<size_t>(i)].get();
    if (!instrument) continue;
    for (uint16_t& e : instrument->NoteMapper.Samples) e = static_cast<uint16_t>(Rewrite(e, 16));
  }
  if (Song.InstrumentMode) return;
  for (uint16_t& e : Song.DrumInstruments) e = static_cast<uint16_t>(Rewrite(e, 16));
  for (auto& pattern : Song.Patterns) {
    if (!pattern || !pattern->Cells()) continue;
    for (int32_t c = 0; c < pattern->Channels; ++c) {
      for (int32_t r = 0; r < pattern->Rows; ++r) {
        // The cell is a copy, so a change counts only once SetzeNote stores it. Cells whose number
        // stays the same are not written.
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        const uint8_t instrument = static_cast<uint8_t>(Rewrite(cell.Instrument, 8));
        if (instrument == cell.Instrument) continue;
        cell.Instrument = instrument;
        pattern->SetzeNote(r, c, cell);
      }
    }
  }
}

void SampleToolFreeSlot(TEngineTrack& Song, int32_t Nr) {
  auto& slot = Song.Samples[static_cast<size_t>(Nr)];
  if (!slot) return;
  // SampleReset has to come first: it is handed the pointer while the sample still exists, and
  // after reset there would be only null to pass.
  Song.SampleReset(slot.get());
  slot.reset();
}

}  // namespace

// Factor matters only to sloAmplify. An operation that is neither sloAmplify nor sloCentralise
// reverses the sample. If the conversion to float fails, the function flashes a message and leaves
// before reading anything.
void PageSampleListFloatTool(TEngineSample& Sample, int32_t Operation, float Factor) {
  if (Sample.Length == 0 || Sample.Channels == 0) return;
  TSampleToolFloatView view(Sample);
  if (!view.Begin()) {
    Globals::ShowFlash("This sample cannot be worked on", SampleToolFlashMs);
    return;
  }
  std::vector<float> values = view.Read();
  const size_t n = values.size();
  if (Operation == sloCentralise && n > 0) {
    float sum = 0.0f;
    for (float v : values) sum += v;
    const float mean = sum / static_cast<float>(n);
    // Shifting by the mean can push a peak out of range, hence the clamp. Values 0.5, 0.3 and 0.1
    // have the mean 0.3 and become 0.2, 0 and -0.2.
    for (float& v : values) v = std::clamp(v - mean, -1.0f, 1.0f);
  } else if (Operation == sloAmplify) {
    // A value of 0.8 with factor 1.5 would be 1.2 and is held at 1.0, so amplifying down again
    // does not bring a clipped peak back.
    for (float& v : values) v = std::clamp(v * Factor, -1.0f, 1.0f);
  } else if (Operation != sloCentralise) {
    // Swaps whole frames from both ends towards the middle, keeping the channel order inside a
    // frame: L1 R1 L2 R2 becomes L2 R2 L1 R1. With an odd frame count the middle frame stays in
    // place.
    const size_t channels = Sample.Channels;
    const size_t frames = n / channels;
    for (size_t i = 0; i < frames / 2; ++i) {
      for (size_t k = 0; k < channels; ++k) std::swap(values[i * channels + k], values[(frames - 1 - i) * channels + k]);
    }
  }
  view.Write(values);
  view.Finish();
}

void PageSampleListSignedUnsigned(TEngineSample& Sample) {
  if (Sample.Length == 0 || Sample.Channels == 0 || !Sample.Data()) return;
  if (Sample.FloatingPoint) {
    Globals::ShowFlash("A floating point sample has no unsigned form", SampleToolFlashMs);
    return;
  }
  const uint32_t b = Sample.Bits / 8u;
  if (b == 0) return;
  const size_t count = static_cast<size_t>(SampleToolFrames(Sample)) * Sample.Channels;
  uint8_t* data = Sample.Data();
  // Flips the top bit of each value, which sits in the last byte because the data is
  // little-endian. That moves the value by half the range, so 8-bit 0 becomes 128 and 128 becomes
  // 0; a second run restores the old data.
  for (size_t i = 0; i < count; ++i) data[i * b + b - 1] ^= 0x80;
  Sample.Berichtigen(true);
}

void PageSampleListLoopCut(TEngineSample& Sample, bool Pre) {
  if (Sample.Length == 0 || Sample.Channels == 0 || !Sample.Data()) return;
  const uint32_t length = SampleToolFrames(Sample);
  // The loop must be non-empty and lie within the frames really held, since its bounds become the
  // cut position and the copy offset below.
  if (!Sample.Loop || Sample.LoopEnd <= Sample.LoopStart || Sample.LoopEnd > length) {
    Globals::ShowFlash("This sample has no loop to cut against", SampleToolFlashMs);
    return;
  }
  const uint32_t frameSize = Sample.Channels * (Sample.Bits / 8u);
  if (frameSize == 0) return;
  uint32_t newLength;
  if (!Pre) {
    if (length <= Sample.LoopEnd) {
      Globals::ShowFlash("There is nothing behind the loop", SampleToolFlashMs);
      return;
    }
    // LoopEnd is the first frame behind the loop, so it serves directly as the new length. With
    // 1000 frames and a loop 200..600, 600 frames remain; the sustain loop and jump points beyond
    // that are pulled back to 600. Negative jump points are left as they are.
    newLength = Sample.LoopEnd;
    Sample.SustainLoopStart = std::min(Sample.SustainLoopStart, newLength);
    Sample.SustainLoopEnd = std::min(Sample.SustainLoopEnd, newLength);
    for (int32_t& p : Sample.JumpPoints) {
      if (p >= 0) p = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(p), newLength));
    }
  } else {
    const uint32_t s = Sample.LoopStart;
    if (s == 0) {
      Globals::ShowFlash("There is nothing in front of the loop", SampleToolFlashMs);
      return;
    }
    // Source and target overlap whenever the part kept is longer than the part cut, so this has to
    // be memmove.
    std::memmove(Sample.Data(), Sample.Data() + static_cast<size_t>(s) * frameSize,
                 static_cast<size_t>(length - s) * frameSize);
    newLength = length - s;
    Sample.LoopStart -= s;
    Sample.LoopEnd -= s;
    // Positions inside the removed part land on 0 instead of wrapping below zero. With s 200, 300
    // becomes 100 and 50 becomes 0.
    auto back = [s](uint32_t v) { return v > s ? v - s : 0u; };
    Sample.SustainLoopStart = back(Sample.SustainLoopStart);
    Sample.SustainLoopEnd = back(Sample.SustainLoopEnd);
    for (int32_t& p : Sample.JumpPoints) {
      if (p >= 0) p = static_cast<int32_t>(back(static_cast<uint32_t>(p)));
    }
  }
  Sample.Length = newLength;
  Sample.Vergroessern(newLength * frameSize);
  Sample.Berichtigen(true);
}

void PageSampleListPlainMap(TSampleListSampleMap& Map) {
  // Every number maps to itself, 0 included, so callers need to set only the entries that differ.
  for (int32_t i = 0; i < 256; ++i) Map[static_cast<size_t>(i)] = i;
}

void PageSampleListRemapSamples(TEngineTrack& Song, const TSampleListSampleMap& Map) {
  SampleToolRewriteReferences(Song, [&Map](int32_t e, int32_t bits) {
    // Numbers beyond the map pass through unchanged, which also keeps the lookup inside its 256
    // entries.
    if (e >= 256) return e;
    return Map[static_cast<size_t>(e)] & ((1 << bits) - 1);
  });
}

void PageSampleListAmplify(int32_t Current, int32_t Percent) {
  TEngineSample* sample = SampleToolSlot(Current);
  if (!sample) return;
  Globals::ChangeSong([&](TEngineTrack&) {
    PageSampleListFloatTool(*sample, sloAmplify, static_cast<float>(Percent) / 100.0f);
  });
  Globals::ShowFlash("Amplified by " + Globals::IntToStr(Percent) + "%", SampleToolFlashMs);
  Globals::DoRedraw = true;
}

void PageSampleListReplaceSample(int32_t Current, int32_t Other) {
  if (!Globals::Track || Current < 1 || Current > SampleToolLastSlot || Other < 1 || Other > SampleToolLastSlot) return;
  if (Other == Current) {
    Globals::ShowFlash("A sample cannot be replaced with itself", SampleToolFlashMs);
    return;
  }
  Globals::ChangeSong([&](TEngineTrack&) {
    TSampleListSampleMap map;
    PageSampleListPlainMap(map);
    // Only references move: the notes that used Current now use Other, while both slots keep their
    // data.
    map[static_cast<size_t>(Current)] = Other;
    PageSampleListRemapSamples(*Globals::Track, map);
  });
  Globals::ShowFlash("Sample " + Globals::IntToStr(Current) + " replaced with sample " + Globals::IntToStr(Other), SampleToolFlashMs);
  Globals::DoRedraw = true;
}

void PageSampleListSwapSamples(int32_t Current, int32_t Other, bool Swap) {
  if (!Globals::Track || Current < 1 || Current > SampleToolLastSlot || Other < 1 || Other > SampleToolLastSlot) return;
  if (Other == Current) {
    Globals::ShowFlash("A sample cannot be swapped with itself", SampleToolFlashMs);
    return;
  }
  Globals::ChangeSong([&](TEngineTrack& song) {
    auto& a = song.Samples[static_cast<size_t>(Current)];
    auto& b = song.Samples[static_cast<size_t>(Other)];
    std::swap(a, b);
    // The samples changed slots, so the number stored in each must follow. Either slot may be
    // empty.
    if (a) a->Index = Current;
    if (b) b->Index = Other;
    // With Swap the references trade numbers too, so each note keeps the sample it had and only
    // the numbering differs. Without it the references stay, and notes that named Current now get
    // the sample that was in Other.
    if (Swap) {
      TSampleListSampleMap map;
      PageSampleListPlainMap(map);
      map[static_cast<size_t>(Current)] = Other;
      map[static_cast<size_t>(Other)] = Current;
      PageSampleListRemapSamples(song, map);
    }
  });
  Globals::ShowFlash("Sample " + Globals::IntToStr(Current) + (Swap ? " swapped with sample " : " exchanged with sample ") +
                         Globals::IntToStr(Other),
                     SampleToolFlashMs);
  Globals::DoRedraw = true;
}

namespace {

// Moves the slots between N and 255 by D (+1 insert, -1 remove) and every reference with them.
bool SampleToolMoveSlots(int32_t N, int32_t D) {
  if (!Globals::Track || N < 1 || N > SampleToolLastSlot) return false;
  return Globals::ChangeSong([N, D](TEngineTrack& song) {
    // The slot given up is N itself when removing and 255 when inserting. It has to be empty,
    // otherwise the move is refused before anything has changed.
    const int32_t freed = D < 0 ? N : SampleToolLastSlot;
    TEngineSample* victim = song.Samples[static_cast<size_t>(freed)].get();
    if (victim && !victim->IstLeer()) return false;
    SampleToolFreeSlot(song, freed);
    if (D < 0) {
      // Walks upwards so that each slot is read before it is overwritten; slot 255 ends up empty.
      for (int32_t i = N; i < SampleToolLastSlot; ++i)
        song.Samples[static_cast<size_t>(i)] = std::move(song.Samples[static_cast<size_t>(i + 1)]);
    } else {
      // Walks downwards for the same reason, leaving slot N empty for a new sample.
      for (int32_t i = SampleToolLastSlot; i > N; --i)
        song.Samples[static_cast<size_t>(i)] = std::move(song.Samples[static_cast<size_t>(i - 1)]);
    }
    for (int32_t i = 1; i <= SampleToolLastSlot; ++i) {
      if (auto& s = song.Samples[static_cast<size_t>(i)]) s->Index = i;
    }
    // The references follow the same N and D as the slots, within the same ChangeSong call, so the
    // two do not get out of step.
    SampleToolRewriteReferences(song, [N, D](int32_t e, int32_t) { return SampleToolShift(e, N, D); });
    return true;
  });
}

}  // namespace

bool PageSampleListRemoveSlot(int32_t N) {
  const bool moved = SampleToolMoveSlots(N, -1);
  Globals::DoRedraw = true;
  return moved;
}

bool PageSampleListInsertSlot(int32_t N) {
  const bool moved = SampleToolMoveSlots(N, +1);
  Globals::DoRedraw = true;
  return moved;
}

// ---- resizing and resampling

int32_t PageSampleListTaps(int32_t Quality) {
  if (Quality == 4) return 32;
  if (Quality < 5) return 0;
  // Each quality step doubles the taps: 5 gives 8, 6 gives 16 and 12 gives 1024. The mask keeps
  // the shift below 32, where it is defined.
  const int32_t t = static_cast<int32_t>(8u << (static_cast<uint32_t>(Quality - 5) & 31u));
  // A shift that reaches the sign bit gives a negative number, which counts as 8; larger positive
  // results stop at 1024.
  return std::clamp(t < 8 ? 8 : t, 8, 1024);
}

double PageSampleListWindow(double X) { return EngineFunctions::BlackmanWindow(X); }

double PageSampleListSinc(double X) { return EngineFunctions::Sinc(X); }

std::vector<float> PageSampleListBuildSincTable(int32_t N, double Cutoff) {
  return EngineFunctions::SincTable(N, SampleListPhases, Cutoff);
}

float PageSampleListFetch(const float* Data, int32_t Frames, int32_t Channels, int32_t Channel, int32_t Quality,
                          int32_t N, const float* Table, double P) {
  if (!Data || Frames <= 0 || Channels <= 0) return 0.0f;
  // Clamping each index lets the cubic case ask for f - 1 and f + 2 without checks of its own at
  // the ends.
  auto At = [&](int64_t i) {
    i = std::clamp<int64_t>(i, 0, Frames - 1);
    return Data[i * Channels + Channel];
  };
  const double fl = std::floor(P);
  const int64_t f = static_cast<int64_t>(fl);
  const double frac = P - fl;
  if (Quality == 0 || Quality == 3)
    return EngineFunctions::CubicInterpolate(static_cast<float>(frac), At(f - 1), At(f), At(f + 1), At(f + 2));
  // At P 2.25 this gives frame 2, and from 2.5 on frame 3. The linear case below mixes the two:
  // 0.4 and 0.8 at 2.25 give 0.5.
  if (Quality == 1) return frac < 0.5 ? At(f) : At(f + 1);
  if (Quality == 2) return static_cast<float>(At(f) + (At(f + 1) - At(f)) * frac);
  if (Quality > 0 && Table && N > 0)
    return EngineFunctions::SincFetch(Data, Frames, Channels, Channel, N, SampleListPhases, Table, P);
  // Reached by a sinc quality without a table or taps and by negative qualities: the frame at or
  // before P, without interpolation.
  return At(f);
}

TSampleListResizeResult PageSampleListResizeSampleData(TEngineSample& Sample, int32_t NewLength, bool KeepPitch,
                                                        int32_t Quality) {
  if (Sample.Length == 0 || Sample.Channels == 0) return TSampleListResizeResult::NoSample;
  const uint32_t newLength = static_cast<uint32_t>(std::max(NewLength, 1));
  if (newLength == Sample.Length) return TSampleListResizeResult::SameLength;
  // Computed in 64 bits because the byte count can pass the 32-bit size given to Vergroessern: 600
  // million stereo frames need 4.8 billion bytes.
  const uint64_t newBytes = static_cast<uint64_t>(newLength) * Sample.Channels * sizeof(float);
  if (newBytes > std::numeric_limits<uint32_t>::max()) return TSampleListResizeResult::CannotWork;
  // If the sample's own setting is 0 as well, PageSampleListFetch uses cubic interpolation.
  if (Quality == 0) Quality = Sample.ResamplingMethod;

  TSampleToolFloatView view(Sample);
  if (!view.Begin()) return TSampleListResizeResult::CannotWork;
  const std::vector<float> old = view.Read();
  const int32_t channels = Sample.Channels;
  const uint32_t oldLength = static_cast<uint32_t>(old.size() / static_cast<size_t>(channels));
  if (oldLength == 0) {
    // The sample may already be in float form, so the format is restored before leaving.
    view.Finish();
    return TSampleListResizeResult::NoSample;
  }
  // Old frames per new frame: going from 100 to 200 frames gives 0.5, so output frame 3 reads
  // position 1.5.
  const double s = static_cast<double>(oldLength) / newLength;
  const int32_t n = PageSampleListTaps(Quality);
  // When shrinking, the cutoff drops with the ratio, because frequencies the shorter sample cannot
  // hold would fold back as aliasing. Halving the length gives s 2 and cutoff 0.5; lengthening
  // keeps 1.
  const std::vector<float> table = PageSampleListBuildSincTable(n, s > 1.0 ? 1.0 / s : 1.0);
  std::vector<float> out(static_cast<size_t>(newLength) * channels);
  const int32_t frames = static_cast<int32_t>(std::min<uint32_t>(oldLength, std::numeric_limits<int32_t>::max()));
  for (uint32_t i = 0; i < newLength; ++i) {
    for (int32_t k = 0; k < channels; ++k)
      out[static_cast<size_t>(i) * channels + k] = PageSampleListFetch(
          old.data(), frames, channels, k, Quality, n, table.empty() ? nullptr : table.data(), i * s);
  }
  // Buffer and Length are both updated before Write, which limits its copy by them; otherwise a
  // lengthened sample would receive only its old number of frames.
  Sample.Vergroessern(static_cast<uint32_t>(newBytes));
  Sample.Length = newLength;
  view.Write(out);

  const double r = static_cast<double>(newLength) / oldLength;
  // Rounds down and caps at the largest 32-bit value so the cast stays defined. From 1000 to 1500
  // frames r is 1.5, and a loop 200..600 becomes 300..900.
  auto scale = [r](uint32_t v) { return static_cast<uint32_t>(std::min(std::trunc(v * r), 4294967295.0)); };
  Sample.LoopStart = scale(Sample.LoopStart);
  Sample.LoopEnd = std::min(scale(Sample.LoopEnd), newLength);
  // The end was limited first, so the start can now be held at or below it.
  Sample.LoopStart = std::min(Sample.LoopStart, Sample.LoopEnd);
  Sample.SustainLoopStart = scale(Sample.SustainLoopStart);
  Sample.SustainLoopEnd = std::min(scale(Sample.SustainLoopEnd), newLength);
  Sample.SustainLoopStart = std::min(Sample.SustainLoopStart, Sample.SustainLoopEnd);
  for (int32_t& p : Sample.JumpPoints) {
    if (p >= 0) p = static_cast<int32_t>(std::min(scale(static_cast<uint32_t>(p)), newLength));
  }
  if (KeepPitch) {
    // More frames for the same sound must play faster by the same ratio: 22050 at r 1.5 becomes
    // 33075. The floor of 1 keeps a strong shortening from giving frequency 0.
    Sample.BaseFrequency = std::max<uint32_t>(1, scale(Sample.BaseFrequency));
    Sample.FrequenzZuTranspose();
  }
  view.Finish();
  return TSampleListResizeResult::Done;
}

void PageSampleListResizeSample(int32_t Current, int32_t NewLength, bool KeepPitch, int32_t Quality) {
  TEngineSample* sample = SampleToolSlot(Current);
  if (!sample || sample->Length == 0 || sample->Channels == 0) return;
  TSampleListResizeResult result = TSampleListResizeResult::SameLength;
  Globals::ChangeSong([&](TEngineTrack&) {
    result = PageSampleListResizeSampleData(*sample, NewLength, KeepPitch, Quality);
    // True only when the data was really resized; the refusals are told to the user after the
    // ChangeSong call.
    return result == TSampleListResizeResult::Done;
  });
  switch (result) {
    case TSampleListResizeResult::SameLength:
      Globals::ShowFlash("The sample already has this length", SampleToolFlashMs);
      return;
    case TSampleListResizeResult::CannotWork:
      Globals::ShowFlash("This sample cannot be worked on", SampleToolFlashMs);
      return;
    case TSampleListResizeResult::NoSample: return;
    case TSampleListResizeResult::Done: break;
  }
  Globals::ShowFlash(std::string(KeepPitch ? "Sample resampled to " : "Sample resized to ") +
                         Globals::IntToStr(static_cast<int32_t>(sample->Length)) + " frames",
                     SampleToolFlashMs);
  Globals::DoRedraw = true;
}

}  // namespace PageSampleList
