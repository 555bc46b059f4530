#include "KavoUtils/KavoStream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace kavoStreamTestUnit {

namespace {

std::vector<uint8_t> StreamContents(TKavoStream& s) {
  const std::string text = s.GetString();
  return {text.begin(), text.end()};
}

void Fill(TKavoStream& s, const std::vector<uint8_t>& bytes) {
  s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.Seek(0);
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// --- Files through the file stream -----------------------------------------------------------

TEST(KavoFileStream, FileCopiedThroughMemoryIsByteIdentical) {
  kavotest::TempDir dir;
  const std::vector<uint8_t> original = Pattern(200000);
  kavotest::WriteFileBytes(dir / "in.bin", original);

  TKavoStream memory;
  {
    TKavoFileStream in((dir / "in.bin").string());
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.Size(), 200000);
    EXPECT_EQ(memory.Assign(in), 200000);
  }
  EXPECT_EQ(memory.Size(), 200000);
  EXPECT_EQ(memory.Position(), 200000);
  EXPECT_EQ(memory.Capacity(), 4 * 65536);
  {
    TKavoFileStream out((dir / "out.bin").string(), TKavoFileStream::TMode::CreateNew);
    EXPECT_EQ(out.Assign(memory), 200000);
  }
  EXPECT_EQ(kavotest::ReadFileBytes(dir / "out.bin"), original);
}

TEST(KavoFileStream, CreateNewTruncatesAndTypedWritesLandInTheFile) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "f.bin", Pattern(50));
  {
    TKavoFileStream f((dir / "f.bin").string(), TKavoFileStream::TMode::CreateNew);
    EXPECT_EQ(f.Size(), 0);
    f.WriteDWord(0x04030201);
    f.WriteDataString("ab");
    EXPECT_EQ(f.Seek(0), 0);
    EXPECT_EQ(f.ReadDWord(), 0x04030201u);
    EXPECT_EQ(f.ReadString(), "ab");
    EXPECT_EQ(f.ReadByte(), 0);  // end of file
  }
  EXPECT_EQ(kavotest::ReadFileBytes(dir / "f.bin"),
            (std::vector<uint8_t>{1, 2, 3, 4, 2, 0, 0, 0, 'a', 'b'}));
}

TEST(KavoFileStream, MissingFileIsAnEmptyStream) {
  kavotest::TempDir dir;
  TKavoFileStream f((dir / "missing.bin").string());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(f.Position(), 0);
  EXPECT_EQ(f.ReadByte(), 0);
  const uint8_t b = 1;
  EXPECT_EQ(f.Write(&b, 1), 0);
  TKavoStream memory;
  EXPECT_EQ(memory.Assign(f), 0);
  EXPECT_EQ(memory.Size(), 0);
}

TEST(KavoFileStream, SeekPastTheEndLeavesThePositionAndNeverGrowsTheFile) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "f.bin", Pattern(10));
  TKavoFileStream f((dir / "f.bin").string());
  EXPECT_EQ(f.Seek(4), 4);
  EXPECT_EQ(f.Seek(11), 4);
  EXPECT_EQ(f.Seek(0x7FFFFFF0), 4);
  EXPECT_EQ(f.Seek(-1), 0);  // the failed move reports 0
  EXPECT_EQ(f.Seek(10), 10);
  EXPECT_EQ(f.Size(), 10);
  // Read-only file: writes transfer nothing.
  const uint8_t b = 1;
  EXPECT_EQ(f.Write(&b, 1), 0);
}

TEST(KavoFileStream, SetStringWritesAtTheFilePositionWithoutTruncating) {
  kavotest::TempDir dir;
  {
    TKavoFileStream f((dir / "f.bin").string(), TKavoFileStream::TMode::CreateNew);
    f.WriteString("abcdef");
    f.Seek(2);
    f.SetString("XY");
  }
  const std::vector<uint8_t> expected{'a', 'b', 'X', 'Y', 'e', 'f'};
  EXPECT_EQ(kavotest::ReadFileBytes(dir / "f.bin"), expected);
}

// --- Growth and seeking of the memory form ---------------------------------------------------

TEST(KavoStream, SeekPastTheEndGrowsWithZeros) {
  TKavoStream s;
  EXPECT_EQ(s.Seek(10), 10);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(StreamContents(s), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(s.Seek(-5), 0);
}

TEST(KavoStream, SeekFromTheEndCountsBackwards) {
  struct Row {
    int64_t offset;
    int32_t position;
    int32_t size;
  };
  const Row rows[] = {{3, 7, 10}, {-3, 13, 13}, {10, 0, 10}, {11, 0, 10}};
  for (const Row& r : rows) {
    TKavoStream s;
    Fill(s, Pattern(10));
    EXPECT_EQ(s.Seek(r.offset, 2), r.position) << r.offset;
    EXPECT_EQ(s.Size(), r.size) << r.offset;
    if (r.size == 13) {
      EXPECT_EQ(s.GetByte(10), 0);
      EXPECT_EQ(s.GetByte(12), 0);
    }
  }
  TKavoStream s;
  Fill(s, Pattern(10));
  s.Seek(4);
  EXPECT_EQ(s.Seek(3, 1), 7);
  EXPECT_EQ(s.Seek(-10, 1), 0);
  EXPECT_EQ(s.Seek(5, 0), 5);
  EXPECT_EQ(s.Seek(6, 99), 6);
}

// A stream written in small pieces doubles its block, so 32 MiB take a handful of reallocations
// and not one per 64 KiB step.
TEST(KavoStream, GrowsGeometricallyWhenWrittenPieceByPiece) {
  TKavoStream s;
  const std::vector<uint8_t> piece(4096, 0x11);
  std::vector<int64_t> capacities;
  for (int32_t i = 0; i < 8192; ++i) {
    ASSERT_EQ(s.Write(piece.data(), 4096), 4096);
    if (capacities.empty() || capacities.back() != s.Capacity()) capacities.push_back(s.Capacity());
  }
  EXPECT_EQ(s.Size(), 32 * 1024 * 1024);
  const std::vector<int64_t> expected = {65536 << 0, 65536 << 1, 65536 << 2, 65536 << 3, 65536 << 4,
                                         65536 << 5, 65536 << 6, 65536 << 7, 65536 << 8, 65536 << 9};
  EXPECT_EQ(capacities, expected);
  // Growing by a seek past the end doubles as well.
  TKavoStream t;
  t.Seek(70000);
  t.Seek(140000);
  EXPECT_EQ(t.Capacity(), 262144);
}

// Bytes a stream exposes by growing its size read as zero, whether they come from the slack of a
// doubled block or from data cut off before.
TEST(KavoStream, BytesExposedByGrowingReadAsZero) {
  TKavoStream s;
  const std::vector<uint8_t> bytes(70000, 0x55);
  s.Write(bytes.data(), 70000);
  s.Resize(100);
  s.Resize(70000);
  EXPECT_EQ(s.GetByte(99), 0x55);
  EXPECT_EQ(s.GetByte(100), 0);
  EXPECT_EQ(s.GetByte(69999), 0);
  s.Resize(50);
  s.SetSize(60000);
  EXPECT_EQ(s.GetByte(49), 0x55);
  EXPECT_EQ(s.GetByte(50), 0);
  EXPECT_EQ(s.GetByte(59999), 0);
}

TEST(KavoStream, CapacityStepsOf64KiB) {
  TKavoStream s;
  std::vector<uint8_t> bytes(65537, 0x55);
  EXPECT_EQ(s.Write(bytes.data(), 65537), 65537);
  EXPECT_EQ(s.Size(), 65537);
  EXPECT_EQ(s.Capacity(), 131072);
  s.Resize(100);
  EXPECT_EQ(s.Capacity(), 65536);
  EXPECT_EQ(s.Position(), 100);
  // Bytes beyond the old end read as zero after growing by a seek, even where the block held data.
  s.Seek(200);
  EXPECT_EQ(s.GetByte(150), 0);
  EXPECT_EQ(s.GetByte(99), 0x55);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Data(), nullptr);
}

// A source that records the counts it is asked for.
class TRecordingStream : public TKavoStream {
public:
  int32_t Read(void* Buffer, int32_t Count) override {
    asked.push_back(Count);
    return TKavoStream::Read(Buffer, Count);
  }
  std::vector<int32_t> asked;
};

TEST(KavoStream, AssignCopiesInChunksAndLeavesThePositionAtTheEnd) {
  TRecordingStream source;
  Fill(source, Pattern(10000));
  source.Seek(1234);
  TKavoStream s;
  s.WriteString("old content");
  EXPECT_EQ(s.Assign(source), 10000);
  EXPECT_EQ(source.asked, (std::vector<int32_t>{4096, 4096, 1808}));
  EXPECT_EQ(s.Position(), 10000);
  EXPECT_EQ(StreamContents(s), Pattern(10000));
}

// A copy whose size is known takes one block of that size, not the doubled block chunk-by-chunk
// writes would end in; a count beyond what the source holds reserves only what it holds.
TEST(KavoStream, ACopyTakesOneBlockOfWhatTheSourceHolds) {
  TKavoStream source;
  Fill(source, Pattern(5000000));
  TKavoStream s;
  EXPECT_EQ(s.Assign(source), 5000000);
  EXPECT_EQ(s.Capacity(), 77 * 65536);  // doubling would end at 128 * 65536
  EXPECT_EQ(StreamContents(s), Pattern(5000000));

  TKavoStream small;
  Fill(small, {1, 2, 3});
  TKavoStream t;
  EXPECT_EQ(t.AppendFrom(small, 1500000000), 3);
  EXPECT_EQ(t.Capacity(), 65536);
}

TEST(KavoStream, WriteFromItsOwnBlockSurvivesGrowth) {
  TKavoStream s;
  const std::vector<uint8_t> bytes = Pattern(65536);
  Fill(s, bytes);
  s.Seek(65536);
  EXPECT_EQ(s.Write(s.Data(), 65536), 65536);  // doubles the stream, reallocating its block
  EXPECT_EQ(s.Size(), 131072);
  std::vector<uint8_t> twice = bytes;
  twice.insert(twice.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(StreamContents(s), twice);
}

TEST(KavoStream, AppendAndAppendFrom) {
  TKavoStream a;
  Fill(a, {1, 2, 3, 4, 5});
  a.Seek(3);
  TKavoStream s;
  s.WriteByte(9);
  EXPECT_EQ(s.Append(a), 5);  // from a's start
  a.Seek(3);
  EXPECT_EQ(s.AppendFrom(a, 10), 2);  // from a's position, fewer when it ends
  EXPECT_EQ(StreamContents(s), (std::vector<uint8_t>{9, 1, 2, 3, 4, 5, 4, 5}));
}

// --- Typed reads and writes ------------------------------------------------------------------

TEST(KavoStream, TypedWritesAreLittleEndianAndRoundTrip) {
  TKavoStream s;
  s.WriteByte(0xAB);
  s.WriteWord(0x1234);
  s.WriteDWord(0xDEADBEEF);
  s.WriteInt64(-2);
  s.WriteShortInt(-1);
  s.WriteSmallInt(-2);
  s.WriteLongInt(-3);
  s.WriteBoolean(true);
  s.WriteBoolean(false);
  EXPECT_EQ(s.WriteByteCount(7, 3), 3);
  EXPECT_EQ(s.WriteByteCount(7, -1), 0);
  const std::vector<uint8_t> expected{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 1, 0, 7, 7, 7};
  EXPECT_EQ(StreamContents(s), expected);
  s.Seek(0);
  EXPECT_EQ(s.ReadByte(), 0xAB);
  EXPECT_EQ(s.ReadWord(), 0x1234);
  EXPECT_EQ(s.ReadDWord(), 0xDEADBEEFu);
  EXPECT_EQ(s.ReadInt64(), -2);
  EXPECT_EQ(s.ReadByte(), 0xFF);
  EXPECT_EQ(s.ReadWord(), 0xFFFE);
  EXPECT_EQ(s.ReadDWord(), 0xFFFFFFFDu);
}

TEST(KavoStream, ReadsPastTheEndGiveZerosAndStopAtTheEnd) {
  struct Row {
    std::vector<uint8_t> bytes;
    int kind;  // 1 byte, 2 word, 4 dword, 8 int64
    uint64_t value;
  };
  const Row rows[] = {
      {{}, 1, 0},
      {{0x11}, 2, 0x11},
      {{1, 2, 3}, 4, 0x030201},
      {{1, 2, 3, 4, 5}, 8, 0x0504030201},
  };
  for (const Row& r : rows) {
    TKavoStream s;
    Fill(s, r.bytes);
    uint64_t got = 0;
    switch (r.kind) {
      case 1: got = s.ReadByte(); break;
      case 2: got = s.ReadWord(); break;
      case 4: got = s.ReadDWord(); break;
      default: got = static_cast<uint64_t>(s.ReadInt64()); break;
    }
    EXPECT_EQ(got, r.value) << r.kind;
    EXPECT_EQ(s.Position(), static_cast<int32_t>(r.bytes.size())) << r.kind;
  }
  TKavoStream s;
  Fill(s, {1, 2, 3});
  uint8_t buffer[8] = {};
  EXPECT_EQ(s.Read(buffer, 8), 3);
  EXPECT_EQ(s.Read(buffer, 8), 0);
  EXPECT_EQ(s.Read(buffer, 0), 0);
  EXPECT_EQ(s.Read(buffer, -1), 0);
  EXPECT_EQ(s.ReadAt(1, buffer, 8), 2);
  EXPECT_EQ(buffer[0], 2);
}

TEST(KavoStream, GetByteAndSetByteRestoreThePosition) {
  TKavoStream s;
  Fill(s, {1, 2, 3});
  s.Seek(1);
  EXPECT_EQ(s.GetByte(2), 3);
  s.SetByte(0, 9);
  EXPECT_EQ(s.Position(), 1);
  EXPECT_EQ(s.GetByte(0), 9);
  // Past the end, the seek extends the stream with zeros.
  EXPECT_EQ(s.GetByte(6), 0);
  EXPECT_EQ(s.Size(), 6);
}

// --- Strings and lines -----------------------------------------------------------------------

TEST(KavoStream, DataStringsRoundTrip) {
  const std::string texts[] = {"", "a", std::string("x\0y", 3), std::string(70000, 'q')};
  TKavoStream s;
  for (const std::string& t : texts) s.WriteDataString(t);
  s.Seek(0);
  for (const std::string& t : texts) EXPECT_EQ(s.ReadString(), t);
  TKavoStream empty;
  empty.WriteDataString("");
  EXPECT_EQ(StreamContents(empty), std::vector<uint8_t>(4, 0));
}

TEST(KavoStream, ReadLineTakesEveryLineEnd) {
  struct Row {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
      {"tail", {"tail"}},
  };
  for (const Row& r : rows) {
    TKavoStream s;
    s.SetString(r.bytes);
    s.Seek(0);
    std::vector<std::string> lines;
    while (s.Position() < s.Size()) lines.push_back(s.ReadLine());
    EXPECT_EQ(lines, r.lines) << r.bytes;
  }
  TKavoStream s;
  s.WriteLine("hi");
  s.WriteLine("");
  EXPECT_EQ(s.GetString(), "hi\r\n\r\n");
}

TEST(KavoStream, GetStringAndSetString) {
  TKavoStream s;
  EXPECT_EQ(s.GetString(), "");
  s.SetString("hello");
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.GetString(), "hello");
  EXPECT_EQ(s.Position(), 5);
}

// --- Bits ------------------------------------------------------------------------------------

TEST(KavoStream, BitWritesAreMostSignificantFirst) {
  struct Row {
    std::vector<std::pair<uint32_t, uint8_t>> fields;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {{{5, 3}}, {0xA0}},
      {{{1, 1}, {0, 1}, {0x3F, 6}}, {0xBF}},
      {{{0x1FFFFFF, 25}}, {0xFF, 0xFF, 0xFF, 0x80}},
      {{{0xDEADBEEF, 32}, {1, 1}}, {0xDE, 0xAD, 0xBE, 0xEF, 0x80}},
  };
  for (const Row& r : rows) {
    TKavoStream s;
    for (const auto& [value, count] : r.fields) s.WriteBits(value, count);
    s.FlushBits();
    EXPECT_EQ(StreamContents(s), r.bytes);
    s.Seek(0);
    s.ResetBits();
    for (const auto& [value, count] : r.fields) EXPECT_EQ(s.ReadBits(count), value);
  }
}

TEST(KavoStream, SignedBitFieldsAreSignAndMagnitude) {
  TKavoStream s;
  s.WriteBitsSigned(-3, 4);  // 1011
  s.WriteBitsSigned(3, 4);   // 0011
  s.WriteBitsSigned(-9, 1);  // nothing
  s.WriteBitsSigned(INT32_MIN + 1, 32);
  s.FlushBits();
  EXPECT_EQ(s.GetByte(0), 0xB3);
  s.Seek(0);
  s.ResetBits();
  EXPECT_EQ(s.ReadBitsSigned(1), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.ReadBitsSigned(4), -3);
  EXPECT_EQ(s.ReadBitsSigned(4), 3);
  EXPECT_EQ(s.ReadBitsSigned(32), INT32_MIN + 1);
  EXPECT_EQ(s.ReadBits(0), 0u);
  EXPECT_TRUE(s.ReadBit() == false);  // past the end: zero bits
}

// --- Positions and lengths taken from hostile files ------------------------------------------

// A reader seeking to an offset taken from a file must not make the stream allocate it.
TEST(KavoStream, FarSeekOnAnAssignedStreamDoesNotGrowIt) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "f.bin", Pattern(100));
  TKavoStream s;
  {
    TKavoFileStream f((dir / "f.bin").string());
    ASSERT_EQ(s.Assign(f), 100);
  }
  EXPECT_FALSE(s.GrowOnSeek());
  EXPECT_NE(s.Seek(0x7FFFFFF0), 0x7FFFFFF0);
  uint8_t buffer[16];
  EXPECT_EQ(s.Read(buffer, 16), 0);
  EXPECT_EQ(s.Size(), 100);
  EXPECT_LE(s.Capacity(), 65536);
  EXPECT_EQ(s.ReadAt(200, buffer, 1), 0);
  EXPECT_EQ(s.GetByte(5000), 0);
  s.SetByte(5000, 1);
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(s.Seek(50), 50);
  // Writers can still append to it, and a cleared stream grows by seeking again.
  s.Seek(100);
  s.WriteByte(7);
  EXPECT_EQ(s.Size(), 101);
  s.Clear();
  EXPECT_EQ(s.Seek(10), 10);
  EXPECT_EQ(s.Size(), 10);
}

TEST(KavoStream, PositionsAtOrBeyond2GiBAreRefused) {
  TKavoStream s;
  Fill(s, Pattern(10));
  s.Seek(4);
  EXPECT_EQ(s.Seek(int64_t{1} << 31), 4);
  EXPECT_EQ(s.Seek(0xFFFFFFFFu), 4);  // an unsigned 32-bit field from a file
  EXPECT_EQ(s.Seek(INT32_MAX, 1), 4);
  EXPECT_EQ(s.Seek(INT64_MIN + 1, 2), 4);
  EXPECT_EQ(s.Size(), 10);
}

// Runs with a limit on the address space so that a 4 GiB allocation would fail loudly.
TEST(KavoStream, OverlongStringLengthIsCappedByTheBytesPresent) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves far more address space than any limit we could set.
#else
  rlimit old{};
  getrlimit(RLIMIT_AS, &old);
  rlimit limited = old;
  limited.rlim_cur = 1ull << 32;
  setrlimit(RLIMIT_AS, &limited);
#endif
  TKavoStream s;
  Fill(s, {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
  s.SetGrowOnSeek(false);
  const std::string text = s.ReadString();
  EXPECT_LE(text.size(), 3u);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(s.Position(), 7);
  EXPECT_EQ(s.ReadString(), "");
#if !defined(__SANITIZE_ADDRESS__)
  setrlimit(RLIMIT_AS, &old);
#endif
}

}  // namespace

}  // namespace kavoStreamTestUnit
