// The sample editor's operations on the shown sample: cut, copy, paste, delete, trim, reverse,
// amplify, normalize, loop crossfade, loop correction, format conversion, preview, the effect run
// and undo. Refused operations say why and leave the undo history alone.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Internal/Controls/CustomSampleWaveEditor.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EngineQXP.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PagePluginEditor.h"
#include "Pages/PageSampleEditor.h"

namespace PageSampleEditor {

namespace {

// Edits the sample shown in the waveform control and keeps what that needs between calls: the undo
// steps, the clipboard and a waiting effect, all in EditState. An operation first gets its sample
// from EditSample, which also proves that the waveform control exists, then its frame range from
// the selection, and stores an undo step before the first change to the song's sample. Cut, paste,
// trim, reverse, amplify and the effect run change the raw data in place and finish with
// SampleDataChanged inside a ChangeSong edit. Normalize, crossfade and convert compute on a
// private copy that EditOverwrite lays back. Messages go out through EditFlash.
constexpr uint32_t EditFlashMs = 1000;

// Undo entries 0 to UndoCount - 1 are filled, oldest first, and each sample copy pairs with the
// sample number at the same index. EffectPlugin is owned here while the plug-in editor page holds
// only a raw pointer to it, so it must be freed through EditDropEffect once that page has been
// given it.
struct TSampleEditorState {
  std::array<std::unique_ptr<TEngineSample>, PageSampleEditorUndoSteps> UndoSamples;
  std::array<int32_t, PageSampleEditorUndoSteps> UndoSampleNumbers{};
  int32_t UndoCount = 0;
  std::unique_ptr<TEngineSample> ClipboardSample;
  std::unique_ptr<TEnginePlugin> EffectPlugin;
  std::string EffectPluginName;
};
TSampleEditorState EditState;

void EditFlash(const std::string& Text) { Globals::ShowFlash(Text, EditFlashMs); }

TCustomSampleWaveEditor* EditView() { return PageSampleEditorWaveEditor; }

// The shown sample with frames, and data that really holds them; null otherwise.
TEngineSample* EditSample() {
  TCustomSampleWaveEditor* view = EditView();
  TEngineSample* s = view ? view->CurrentSample() : nullptr;
  if (s == nullptr || s->Data() == nullptr || s->Length == 0) return nullptr;
  // The product is taken in 64 bits so that it cannot wrap. 1000 frames of 16-bit stereo need 4000
  // bytes; with a DataSize of 3999 the sample is refused. The memmove and memcpy calls below rely
  // on this check and do not repeat it.
  if (uint64_t(s->Length) * uint64_t(BytesPerFrame(*s)) > s->DataSize) return nullptr;
  return s;
}

std::unique_ptr<TEngineSample> EditCopyOf(const TEngineSample& Sample) {
  auto copy = std::make_unique<TEngineSample>(-1);
  copy->Assign(&Sample);
  return copy;
}

// Copies kept aside (the undo steps, the clipboard) never play: without the mixer's float copies
// they hold a fifth of the memory or less.
void EditDropFloatCopies(TEngineSample& Sample) {
  for (TEngineSampleFloatCopy* copy :
       {&Sample.FloatData, &Sample.LoopFloatData, &Sample.SustainFloatData, &Sample.SustainLoopFloatData})
    copy->Free();
}
std::unique_ptr<TEngineSample> EditStoredCopyOf(const TEngineSample& Sample) {
  auto copy = EditCopyOf(Sample);
  EditDropFloatCopies(*copy);
  return copy;
}

// The selection, or the whole sample without one: [First, Last).
struct TEditRange {
  int64_t First, Last;
  int64_t Frames() const { return Last - First; }
};
// Needs an existing waveform control, as it does not test the pointer; callers have a sample from
// EditSample, which returns null without one.
TEditRange EditRangeOrAll(const TEngineSample& Sample) {
  const TCustomSampleWaveEditor* view = EditView();
  // Both ends are limited to the length, so a selection wholly behind the end comes out empty:
  // 1200 to 1500 in a sample of 1000 frames gives 1000 to 1000. Callers therefore test Frames()
  // even when there is a selection.
  if (view->HasSelection())
    return {std::min<int64_t>(view->SelectionFirst(), Sample.Length),
            std::min<int64_t>(view->SelectionLast(), Sample.Length)};
  return {0, int64_t(Sample.Length)};
}
// The shown sample with a selection of frames it has; null otherwise, after "No selection" when
// there is a sample (or when SayWithoutSample).
TEngineSample* EditSampleAndSelection(TEditRange& Range, bool SayWithoutSample = false) {
  TEngineSample* s = EditSample();
  if (s != nullptr && EditView()->HasSelection()) {
    Range = EditRangeOrAll(*s);
    if (Range.Frames() > 0) return s;
  }
  if (s != nullptr || SayWithoutSample) EditFlash("No selection");
  return nullptr;
}

// Raw data of Frames frames, refused (false) when it does not fit the 32-bit data size.
bool EditResize(TEngineSample& Sample, int64_t Frames) {
  // A negative frame count is sized as 0 bytes. Frames is compared with the limit too, because
  // Length is also a 32-bit field and a huge count could wrap the product.
  const uint64_t bytes = uint64_t(std::max<int64_t>(Frames, 0)) * uint64_t(BytesPerFrame(Sample));
  if (Frames > int64_t(std::numeric_limits<uint32_t>::max()) || bytes > std::numeric_limits<uint32_t>::max())
    return false;
  // Callers that shrink the sample move the kept bytes to the front before this call; paste, which
  // grows it, moves the tail only afterwards. Both rely on the leading bytes surviving it.
  Sample.Vergroessern(uint32_t(bytes));
  Sample.Length = uint32_t(Frames);
  return true;
}

// Integer scales of a value written back: the full-scale factor per bit depth. Amplify writes
// with the scale it reads with, so 100 % leaves every value as it was; the effect run writes with
// the symmetric scale, so -1.0 and 1.0 give values of the same size.
struct TEditWriteScale {
  double Bits8, Bits16, Bits24, Bits32;
};
constexpr TEditWriteScale EditReadScale{128.0, 32768.0, 8388608.0, 2147483648.0};
// With these factors 1.0 and -1.0 become 127 and -127 at 8 bits, where the read scale would give
// 127 (limited from 128) and -128. The 32-bit entry equals the read scale, so there 1.0 still
// needs the limit in EditRound.
constexpr TEditWriteScale EditEffectScale{127.0, 32767.0, 8388607.0, 2147483648.0};

int64_t EditRound(double V, int64_t Minimum, int64_t Maximum) {
  // Nearest, ties to even (the default rounding mode).
  return std::clamp<int64_t>(int64_t(std::nearbyint(V)), Minimum, Maximum);
}

// Writes value V (limited to -1..1) into element Element of the raw data in the sample's format;
// elements the data does not hold and unknown formats are left alone.
void EditPutValue(TEngineSample& Sample, uint64_t Element, float V, const TEditWriteScale& Scale) {
  if (Element >= Sample.RawValueCount()) return;
  // NaN has to be replaced first: std::clamp would pass it through, and converting it to an
  // integer is undefined. The limit holds for float samples as well, so amplifying them cannot
  // leave values beyond 1.0.
  const double v = std::clamp(std::isnan(V) ? 0.0 : double(V), -1.0, 1.0);
  uint8_t* raw = Sample.Data();
  if (Sample.FloatingPoint && Sample.Bits == 32) {
    const float f = float(v);
    std::memcpy(raw + Element * 4, &f, 4);
    return;
  }
  switch (Sample.Bits) {
    case 8:
      raw[Element] = uint8_t(int8_t(EditRound(v * Scale.Bits8, -128, 127)));
      break;
    case 16: {
      // Going through the unsigned type gives the two's complement bits, stored low byte first
      // whatever the machine's byte order: -2 is 0xFFFE and is written as FE, FF.
      const uint16_t u = uint16_t(int16_t(EditRound(v * Scale.Bits16, -32768, 32767)));
      raw[Element * 2] = uint8_t(u);
      raw[Element * 2 + 1] = uint8_t(u >> 8);
      break;
    }
    case 24: {
      // Only the low three bytes are stored. The dropped top byte merely repeats the sign, since
      // the value was limited to 24 bits: -2 is 0xFFFFFFFE and is written as FE, FF, FF.
      const uint32_t u = uint32_t(int32_t(EditRound(v * Scale.Bits24, -8388608, 8388607)));
      raw[Element * 3] = uint8_t(u);
      raw[Element * 3 + 1] = uint8_t(u >> 8);
      raw[Element * 3 + 2] = uint8_t(u >> 16);
      break;
    }
    case 32: {
      const uint32_t u = uint32_t(int32_t(EditRound(v * Scale.Bits32, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max())));
      for (int k = 0; k < 4; ++k) raw[Element * 4 + uint64_t(k)] = uint8_t(u >> (8 * k));
      break;
    }
    default:
      break;
  }
}

// Index of one value in the interleaved data, counted in values and not in bytes: frame 10,
// channel 1 of a stereo sample is element 21. With 0 or 1 channels the frame number is the index
// and Channel is ignored.
uint64_t EditElement(const TEngineSample& Sample, int64_t Frame, int32_t Channel) {
  return Sample.Channels > 1 ? uint64_t(Frame) * Sample.Channels + uint64_t(Channel) : uint64_t(Frame);
}

// A full copy of a sample with a changed format, loops and data, laid over the sample under the
// lock (normalize, crossfade and convert work on such a copy).
void EditOverwrite(TEngineSample& Sample, const TEngineSample& Copy) {
  Globals::ChangeSong([&](TEngineTrack&) { Sample.Assign(&Copy); });
}

// Frees the effect that waits on the plug-in editor page, which then no longer shows it.
void EditDropEffect() {
  TSampleEditorState& st = EditState;
  // The page's pointer is cleared before the plug-in is freed, or it would be left dangling. If
  // the page shows another plug-in, its pointer stays.
  if (st.EffectPlugin && PagePluginEditor::PagePluginEditorPlugin == st.EffectPlugin.get())
    PagePluginEditor::PagePluginEditorPlugin = nullptr;
  st.EffectPlugin.reset();
  st.EffectPluginName.clear();
}

// For use after an edit that renumbered the frames, when the old selection no longer means the
// same data. The waveform control must exist.
void EditSetView(int64_t Cursor, bool ZoomAll) {
  TCustomSampleWaveEditor* view = EditView();
  view->CursorFrame = Cursor;
  view->ClearSelection();
  if (ZoomAll) view->ZoomAll();
}

}  // namespace

int32_t BytesPerFrame(const TEngineSample& Sample) {
  const int32_t channels = std::max<int32_t>(Sample.Channels, 1);
  // 16-bit stereo gives 2 x 2 = 4 bytes. Without the lower limit of 1, a depth below 8 bits would
  // give frames of 0 bytes, and the size check in EditSample would then accept any length.
  const int32_t bytes = Sample.FloatingPoint ? channels * 4 : channels * (Sample.Bits / 8);
  return std::max(bytes, 1);
}

void SampleViewChanged() {
  // Callable without a waveform control; then only the redraw is requested.
  if (TCustomSampleWaveEditor* view = EditView()) {
    view->ClampView();
    view->InvalidatePeaks();
  }
  Globals::DoRedraw = true;
}

// Call it last in an edit, when the bytes, Length and any moved loop points are final, because the
// loops are repaired against that state.
void SampleDataChanged(TEngineSample& Sample) {
  Sample.CorrectLoops();
  Sample.Berichtigen(true);
  SampleViewChanged();
}

// ---- undo

void PageSampleEditorNewUndoStep() {
  // Must run before the first change to the sample, since it copies the sample as it stands.
  // Operations call it only after their refusals, so that a refused one does not push out an older
  // step.
  const TCustomSampleWaveEditor* view = EditView();
  const TEngineSample* s = view ? view->CurrentSample() : nullptr;
  if (s == nullptr) return;
  TSampleEditorState& st = EditState;
  // With all four steps in use the oldest is lost: entries 1 to 3 move to 0 to 2, the count drops
  // to 3 and the new copy goes into entry 3.
  if (st.UndoCount == PageSampleEditorUndoSteps) {
    std::move(st.UndoSamples.begin() + 1, st.UndoSamples.end(), st.UndoSamples.begin());
    std::move(st.UndoSampleNumbers.begin() + 1, st.UndoSampleNumbers.end(), st.UndoSampleNumbers.begin());
    --st.UndoCount;
  }
  st.UndoSamples[size_t(st.UndoCount)] = EditStoredCopyOf(*s);
  // The number is stored with the copy because another sample may be on show when the step is
  // undone.
  st.UndoSampleNumbers[size_t(st.UndoCount)] = view->SampleNumber;
  ++st.UndoCount;
}

void PageSampleEditorUndo() {
  TSampleEditorState& st = EditState;
  if (st.UndoCount == 0) {
    EditFlash("Nothing to undo");
    return;
  }
  --st.UndoCount;
  // The copy is moved out of its slot and freed on return, so a step can be undone once and there
  // is no redo.
  const std::unique_ptr<TEngineSample> copy = std::move(st.UndoSamples[size_t(st.UndoCount)]);
  const int32_t number = st.UndoSampleNumbers[size_t(st.UndoCount)];
  if (number >= 1 && number <= 255 && Globals::Track) {
    Globals::ChangeSong([&](TEngineTrack& song) {
      TEngineSample* s = song.Samples[size_t(number)].get();
      // The song may no longer have a sample under this number. The step is then used up without
      // restoring anything.
      if (s == nullptr) return false;
      s->Assign(copy.get());
      s->Berichtigen(true);
      return true;
    });
  }
  if (TCustomSampleWaveEditor* view = EditView()) {
    // The view switches to the sample the step belongs to, so that the user sees what was
    // restored. Its length can differ from the one shown before, hence the clamp afterwards.
    view->SampleNumber = number;
    view->ClampView();
    view->InvalidatePeaks();
  }
  EditFlash("Undo");
  Globals::DoRedraw = true;
}

int32_t PageSampleEditorUndoCount() { return EditState.UndoCount; }

// The sample numbers may stay, as entries from UndoCount upwards are not read before they are
// written again.
void PageSampleEditorClearUndo() {
  for (auto& copy : EditState.UndoSamples) copy.reset();
  EditState.UndoCount = 0;
}

void PageSampleEditorFreeAll() {
  PageSampleEditorClearUndo();
  EditState.ClipboardSample.reset();
  EditDropEffect();
}

const TEngineSample* PageSampleEditorClipboard() { return EditState.ClipboardSample.get(); }

// ---- cut, copy, paste, delete, trim

void PageSampleEditorCopySelection() {
  TEditRange range{};
  const TEngineSample* s = EditSampleAndSelection(range);
  if (s == nullptr) return;
  auto& clip = EditState.ClipboardSample;
  if (!clip) clip = std::make_unique<TEngineSample>(-1);
  // Takes the whole sample first, so that its format and other properties come along, and then
  // cuts the copy down to the selection. The sample itself is not touched, so no undo step is
  // needed.
  clip->Assign(s);
  const int64_t b = BytesPerFrame(*clip);
  // Source and target can overlap, hence memmove: frames 100 to 300 at 4 bytes each move from
  // offset 400 to 0, 800 bytes long. It has to precede the resize, which may cut off the place
  // where the selection lay.
  std::memmove(clip->Data(), clip->Data() + range.First * b, size_t(range.Frames() * b));
  EditResize(*clip, range.Frames());
  // Loop and jump points count from the start of the old sample and would point at the wrong
  // frames in the excerpt.
  clip->Loop = clip->SustainLoop = false;
  clip->JumpPoints.clear();
  clip->Berichtigen(true);
  EditDropFloatCopies(*clip);
  EditFlash("Copied " + std::to_string(range.Frames()) + " frames");
}

void PageSampleEditorDeleteSelection(bool Cut) {
  TEditRange range{};
  TEngineSample* s = EditSampleAndSelection(range);
  if (s == nullptr) return;
  const int64_t length = s->Length, n = range.Frames();
  // At least one frame must remain, because EditSample treats a sample of length 0 as no sample.
  // The test comes before the copy, so a refused cut leaves the clipboard as it was.
  if (n >= length) {
    EditFlash("Nothing would be left over");
    return;
  }
  // Copies while the selected frames are still there; it reads the same selection again by itself.
  if (Cut) PageSampleEditorCopySelection();
  PageSampleEditorNewUndoStep();
  Globals::ChangeSong([&](TEngineTrack&) {
    const int64_t b = BytesPerFrame(*s);
    // Closes the gap with the tail: in 1000 frames with 200 to 500 selected, the 500 frames from
    // 500 on move to 200 and the length becomes 700.
    std::memmove(s->Data() + range.First * b, s->Data() + range.Last * b, size_t((length - range.Last) * b));
    EditResize(*s, length - n);
    SampleDataChanged(*s);
  });
  EditSetView(range.First, true);
}

void PageSampleEditorPaste() {
  TEngineSample* s = EditSample();
  const TEngineSample* clip = EditState.ClipboardSample.get();
  if (s == nullptr) return;
  if (clip == nullptr || clip->Length == 0 || clip->Data() == nullptr) {
    EditFlash("Nothing in the clipboard");
    return;
  }
  // The conversion works on a private copy, so the clipboard keeps its own format and quality for
  // the next paste.
  auto copy = EditStoredCopyOf(*clip);
  // Equal formats skip the conversion, since ConvertFormat returns false for an unchanged format
  // and the paste would be refused.
  if (copy->Bits != s->Bits || copy->Channels != s->Channels || copy->FloatingPoint != s->FloatingPoint) {
    // A copy left in its old format would be copied with the wrong frame size.
    if (!copy->ConvertFormat(s->Bits, s->Channels, s->FloatingPoint) || BytesPerFrame(*copy) != BytesPerFrame(*s)) {
      EditFlash("The clipboard cannot be converted to this sample's format");
      return;
    }
  }
  const int64_t length = s->Length, m = copy->Length;
  // A cursor behind the end appends to the sample.
  const int64_t p = std::min(EditView()->CursorFrame, length);
  const int64_t b = BytesPerFrame(*s);
  // Checked here because the result of EditResize is not looked at below, where a refused resize
  // would let the moves write past the data.
  if (uint64_t(length + m) * uint64_t(b) > std::numeric_limits<uint32_t>::max()) {
    EditFlash("The sample would grow too large");
    return;
  }
  PageSampleEditorNewUndoStep();
  Globals::ChangeSong([&](TEngineTrack&) {
    // The order matters: make room, move the tail up, then fill the gap. With 1000 frames, the
    // cursor at 200 and 300 frames to paste, frames 200 to 999 go to 500 to 1299 and the clipboard
    // fills 200 to 499. Data() is asked for after the resize, which may have moved the buffer.
    EditResize(*s, length + m);
    std::memmove(s->Data() + (p + m) * b, s->Data() + p * b, size_t((length - p) * b));
    std::memcpy(s->Data() + p * b, copy->Data(), size_t(m * b));
    SampleDataChanged(*s);
  });
  // The pasted frames become the selection, so the next operation can work on just them; the
  // cursor stands behind them.
  TCustomSampleWaveEditor* view = EditView();
  view->Selecting = true;
  view->SelectionAnchor = p;
  view->SelectionEnd = view->CursorFrame = p + m;
  view->ZoomAll();
  EditFlash("Pasted " + std::to_string(m) + " frames");
}

void PageSampleEditorCrop() {
  TEditRange range{};
  TEngineSample* s = EditSampleAndSelection(range, true);
  if (s == nullptr) return;
  const int64_t n = range.Frames();
  PageSampleEditorNewUndoStep();
  Globals::ChangeSong([&](TEngineTrack&) {
    const int64_t b = BytesPerFrame(*s);
    std::memmove(s->Data(), s->Data() + range.First * b, size_t(n * b));
    EditResize(*s, n);
    // The kept frames moved to the front: points move with them, those outside the kept part end
    // at its edge (jump points outside it are switched off).
    const auto shift = [&](uint32_t& Point) {
      // Computed with signed 64-bit numbers, as an unsigned difference would wrap for points
      // before the selection. With 200 to 500 kept, 350 becomes 150, 100 becomes 0 and 900 becomes
      // 300.
      Point = uint32_t(std::clamp<int64_t>(int64_t(Point) - range.First, 0, n));
    };
    // Done before SampleDataChanged, so that the loop repair sees the points in the new numbering.
    for (uint32_t* point : {&s->LoopStart, &s->LoopEnd, &s->SustainLoopStart, &s->SustainLoopEnd}) shift(*point);
    for (int32_t& point : s->JumpPoints)
      if (point >= 0) point = point >= range.First && point - range.First <= n ? int32_t(point - range.First) : -1;
    SampleDataChanged(*s);
  });
  EditSetView(0, true);
  EditFlash("Cropped to " + std::to_string(n) + " frames");
}

// ---- reverse, amplify, normalize, loops, crossfade, convert

void PageSampleEditorReverse() {
  TEngineSample* s = EditSample();
  if (s == nullptr) return;
  const TEditRange range = EditRangeOrAll(*s);
  // Fewer than two frames have nothing to swap, so no undo step is spent on them.
  if (range.Frames() < 2) return;
  PageSampleEditorNewUndoStep();
  const size_t b = size_t(BytesPerFrame(*s));
  // Whole frames are swapped through this buffer, which keeps the channels and the byte order
  // within each value as they are.
  std::vector<uint8_t> frame(b);
  // Both ends walk towards the middle: of five frames 0 and 4 change places, then 1 and 3, and
  // frame 2 stays.
  for (int64_t i = range.First, j = range.Last - 1; i < j; ++i, --j) {
    uint8_t* a = s->Data() + size_t(i) * b;
    uint8_t* z = s->Data() + size_t(j) * b;
    std::memcpy(frame.data(), a, b);
    std::memcpy(a, z, b);
    std::memcpy(z, frame.data(), b);
  }
  Globals::ChangeSong([&](TEngineTrack&) {
    SampleDataChanged(*s);
  });
  EditFlash("Reversed");
}

void PageSampleEditorAmplify(int32_t Percent) {
  TEngineSample* s = EditSample();
  if (s == nullptr || s->Length == 0) return;
  const TEditRange range = EditRangeOrAll(*s);
  if (range.Frames() <= 0) return;
  PageSampleEditorNewUndoStep();
  // 50 halves the values and 200 doubles them. What then exceeds full scale is clipped by
  // EditPutValue: 0.6 at 200 % would be 1.2 and is written as 1.0.
  const float factor = float(Percent) / 100.0f;
  const int32_t channels = std::max<int32_t>(s->Channels, 1);
  for (int64_t f = range.First; f < range.Last; ++f)
    for (int32_t c = 0; c < channels; ++c)
      EditPutValue(*s, EditElement(*s, f, c), GetSampleValue(s, f, c) * factor, EditReadScale);
  Globals::ChangeSong([&](TEngineTrack&) {
    SampleDataChanged(*s);
  });
  EditFlash("Amplified by " + std::to_string(Percent) + "%");
}

void PageSampleEditorNormalize() {
  TEngineSample* s = EditSample();
  if (s == nullptr) return;
  PageSampleEditorNewUndoStep();
  // Takes the whole sample, whatever is selected. The calculation runs on the copy outside the
  // ChangeSong edit, which then only has to assign the result.
  auto copy = EditCopyOf(*s);
  copy->Normalize();
  copy->CorrectLoops();
  EditOverwrite(*s, *copy);
  SampleViewChanged();
  EditFlash("Normalized");
}

void PageSampleEditorCorrectLoops() {
  TEngineSample* s = EditSample();
  if (s == nullptr) return;
  PageSampleEditorNewUndoStep();
  Globals::ChangeSong([&](TEngineTrack&) {
    s->CorrectLoops();
    s->Berichtigen(true);
  });
  EditView()->InvalidatePeaks();
  EditFlash("Loops corrected");
  Globals::DoRedraw = true;
}

void PageSampleEditorCrossfade(int32_t Frames, bool EqualPower) {
  TEngineSample* s = EditSample();
  if (s == nullptr) return;
  // Only the normal loop counts here; a sample with nothing but a sustain loop is refused.
  if (!s->Loop) {
    EditFlash("The sample has no loop to fade");
    return;
  }
  PageSampleEditorNewUndoStep();
  auto copy = EditCopyOf(*s);
  copy->Crossfade(Frames, EqualPower);
  copy->CorrectLoops();
  EditOverwrite(*s, *copy);
  SampleViewChanged();
  EditFlash("Crossfaded");
}

void PageSampleEditorConvertFormat(int32_t Bits, int32_t Channels, bool IsFloat) {
  TEngineSample* s = EditSample();
  if (s == nullptr) return;
  // Float data has 32 bits in this editor: EditPutValue writes float values at that depth only,
  // and BytesPerFrame counts 4 bytes for them.
  if (IsFloat) Bits = 32;
  auto copy = EditCopyOf(*s);
  // The engine refuses an unchanged or unknown format: then there is nothing to convert.
  if (!copy->ConvertFormat(Bits, Channels, IsFloat)) {
    EditFlash("The sample is not converted");
    return;
  }
  copy->CorrectLoops();
  // The undo step waits until the conversion of the copy has succeeded. The sample itself is still
  // unchanged at this point, so the step holds its old format.
  PageSampleEditorNewUndoStep();
  EditOverwrite(*s, *copy);
  SampleViewChanged();
  EditView()->ZoomAll();
  EditFlash("Converted");
}

// ---- preview

void PageSampleEditorPlay() {
  const TEngineSample* s = EditSample();
  TEngineTrack* song = Globals::Track.get();
  if (s == nullptr || song == nullptr || s->Length == 0) return;
  const int32_t channel = Globals::PlayChannel;
  // The preview needs an existing channel of the song; without one it ends silently.
  if (channel < 0 || size_t(channel) >= song->TrackChannels.size() || !song->TrackChannels[size_t(channel)]) return;
  const TCustomSampleWaveEditor* view = EditView();
  const int64_t start = view->HasSelection() ? view->SelectionFirst() : view->CursorFrame;
  // Held until the return, so that the audio side gets the cell, the offset and the pending flag
  // as one change.
  Globals::TAudioLockGuard lock;
  TEngineChannel& voice = *song->TrackChannels[size_t(channel)];
  // The sample offset command starts at whole 256-frame steps: 1000 plays from 768.
  const bool offset = start >= 256;
  voice.LiveCell = TEnginePlayNote{61,
                                   uint16_t(view->SampleNumber),
                                   0,
                                   0,
                                   255,
                                   255,
                                   uint16_t(offset ? eeSampleOffset : 0),
                                   uint16_t(offset ? (start / 256) % 256 : 0)};
  // The part of the offset above 16 bits; the cell's parameter holds the middle byte. A start of
  // 70000 gives 1 here and 273 % 256 = 17 there, so playing begins at 65536 + 17 x 256 = 69888.
  voice.SampleOffsetHigh = uint8_t(offset ? start / 65536 : 0);
  voice.NoInstrumentMode = true;
  voice.LiveCellPending = true;
  if (!song->Playing) song->TickCounter = song->Speed;
}

// ---- the effect run

TEnginePlugin* PageSampleEditorEffectPlugin() { return EditState.EffectPlugin.get(); }

void PageSampleEditorApplyEffect(int32_t Index) {
  if (InternalQXPList == nullptr || Index < 0 || Index >= InternalQXPList->Count()) return;
  // An entry of another type gives null, which is refused below together with a missing sample.
  const auto* item = dynamic_cast<TEngineQXPListItem*>(InternalQXPList->GetItem(Index));
  const TEngineSample* s = EditSample();
  if (item == nullptr || s == nullptr || s->Length == 0) return;
  TSampleEditorState& st = EditState;
  // At most one effect waits at a time, so an earlier one is freed before its owner pointer is
  // reused.
  EditDropEffect();
  st.EffectPlugin = std::make_unique<TEnginePlugin>();
  if (!st.EffectPlugin->InitInternal(item->CreateInstance)) {
    st.EffectPlugin.reset();
    EditFlash("This effect cannot be started");
    return;
  }
  st.EffectPluginName = item->PluginName;
  PagePluginEditor::EnterPagePluginEditorFor(st.EffectPlugin.get(), pnSampleEditor,
                                             PageSampleEditorEffectDone);
  // If the page did not open, the user has nothing to accept or cancel there, so the plug-in is
  // freed at once instead of waiting.
  if (Globals::CurrentPage != pnPluginEditor) EditDropEffect();
}

void PageSampleEditorEffectDone(bool Accepted) {
  TSampleEditorState& st = EditState;
  // The run comes before EditDropEffect, because both the plug-in and the name passed by reference
  // belong to EditState and are gone afterwards. A cancelled effect is freed the same way.
  if (Accepted) PageSampleEditorRunEffect(st.EffectPlugin.get(), st.EffectPluginName);
  EditDropEffect();
  Globals::DoRedraw = true;
}

void PageSampleEditorRunEffect(TEnginePlugin* Plugin, const std::string& Name) {
  TEngineSample* s = EditSample();
  if (Plugin == nullptr || s == nullptr || s->Length == 0) return;
  const TEditRange range = EditRangeOrAll(*s);
  if (range.Frames() <= 0) return;
  // At most 16 channels go through the plug-in; further channels of the sample keep their data.
  const int32_t channels = std::clamp<int32_t>(s->Channels, 1, 16);
  PageSampleEditorNewUndoStep();
  const std::vector<float> block(size_t{PageSampleEditorEffectBlock}, 0.0f);
  std::vector<std::vector<float>> inputs(static_cast<size_t>(channels), block);
  std::vector<std::vector<float>> outputs = inputs;
  // Holds plain pointers into the vectors above, which must not be resized before the last Process
  // call. Entries beyond the channel count stay null.
  TChannelBuffers in{}, out{};
  for (size_t c = 0; c < size_t(channels); ++c) {
    in[c] = inputs[c].data();
    out[c] = outputs[c].data();
  }
  const TEngineTrack* song = Globals::Track.get();
  const int32_t tempo = song ? song->BPM : 125, fraction = song ? song->BPMFraction : 0;
  // A sample without a rate (a damaged file may leave 0) runs at a fresh sample's rate of C-5
  // instead: a plug-in may divide by it.
  constexpr uint32_t fallbackRate = 8363;
  // The rate is limited before the cast, since the unsigned value could otherwise turn negative.
  const int32_t rate = int32_t(std::min<uint32_t>(s->BaseFrequency > 0 ? s->BaseFrequency : fallbackRate,
                                                  std::numeric_limits<int32_t>::max()));
  // 2500 frames run as blocks of 1024, 1024 and 452. The same plug-in instance handles them in
  // order, so what it remembers carries over from block to block; whatever would still sound after
  // the range is not written.
  for (int64_t first = range.First; first < range.Last; first += PageSampleEditorEffectBlock) {
    const int32_t count = int32_t(std::min<int64_t>(PageSampleEditorEffectBlock, range.Last - first));
    for (int32_t c = 0; c < channels; ++c) {
      for (int32_t i = 0; i < count; ++i) inputs[size_t(c)][size_t(i)] = GetSampleValue(s, first + i, c);
      // Cleared for each block, so that a plug-in that leaves an output untouched gives silence
      // and not the previous block again.
      std::fill(outputs[size_t(c)].begin(), outputs[size_t(c)].end(), 0.0f);
    }
    Plugin->Process(&in, &out, count, rate, channels, tempo, fraction, channels);
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t i = 0; i < count; ++i)
        EditPutValue(*s, EditElement(*s, first + i, c), outputs[size_t(c)][size_t(i)], EditEffectScale);
  }
  Globals::ChangeSong([&](TEngineTrack&) {
    SampleDataChanged(*s);
  });
  EditFlash(Name + " applied");
  Globals::DoRedraw = true;
}

}  // namespace PageSampleEditor
