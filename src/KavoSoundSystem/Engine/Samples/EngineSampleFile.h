#pragma once
// Shared pieces of the sample file readers and writers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ByteStream.h"

class TKavoStream;
class TEngineSample;

// The program's name as the WAV writer stores it in the "ISFT" entry.
inline constexpr const char* TrackerName = "KavoTracker";

// A new in-memory byte stream with the whole content of Source (read from position 0), positioned
// at 0; null when Source delivers fewer bytes than its size.
std::unique_ptr<Platform::TMemoryByteStream> EngineStreamToMemoryStream(TKavoStream& Source);

namespace EngineSampleFile {

// A fixed-size text field of a header: cut at the first NUL, trailing characters of code 32 or
// less removed.
std::string HeaderText(const uint8_t* field, size_t size);
std::string HeaderText(std::string_view field);
uint16_t Get16(const uint8_t* p);
void Put16(uint8_t* p, uint16_t v);
void Put32(uint8_t* p, uint32_t v);
// Moves to Position when it lies within the stream (a reader never grows the stream it reads).
bool SeekWithin(TKavoStream& Stream, int64_t Position);
// The sample's values delta-coded as XM and XI store them: channels one after the other, each
// chain starting from 0; frames beyond the sample's data count as 0.
std::vector<uint8_t> DeltaCodedSampleData(const TEngineSample& sample);

}  // namespace EngineSampleFile
