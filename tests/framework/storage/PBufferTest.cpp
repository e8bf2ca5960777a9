/*
 * Exercises PBuffer, a growable byte buffer with one position shared by reading and writing, by
 * writing values, rewinding and reading them back. Since the writers leave the position just past
 * the last byte written, it doubles as the written length, and a test must set it back before
 * reading. Capacity is the other shared state: it bounds the readers and takes part in comparison.
 * Where an exact end matters, a test wraps the bytes in a second PBuffer of that length, because
 * the growth headroom would otherwise be readable too. The file, archive and compression tests
 * check the same two values after each step.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/app/PDataItem.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/StorageTestUtil.h"
#include "framework/storage/Unprivileged.h"
#include "framework/support/FourCC.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"

namespace {

std::string Bytes(const PBuffer& b, int32_t from, int32_t count) {
  return std::string(reinterpret_cast<const char*>(b.data) + from, size_t(count));
}

}  // namespace

TEST(PBuffer, WritersGrowWithHeadroomAndReadersStopAtCapacity) {
  PBuffer b;
  b.WriteInt32(0x11223344);
  // Growth gives the size needed plus 16384 bytes, here 4 + 16384 = 16388.
  EXPECT_EQ(b.capacity, 16388);
  EXPECT_EQ(b.position, 4);
  b.position = 0;
  EXPECT_EQ(b.ReadInt32(), 0x11223344);
  // The capacity, not the written length, bounds reading.
  EXPECT_EQ(b.ReadInt32(), 0);
  // The second read still lies inside the headroom, which reads as zero, so the position moves on
  // from 4 to 8.
  EXPECT_EQ(b.position, 8);
  b.position = b.capacity;
  EXPECT_EQ(b.ReadInt64(), 0);
  EXPECT_EQ(b.ReadDouble(), 0.0);
  // A non-null start value shows that a read with no bytes left overwrites the pointer with null.
  void* p = reinterpret_cast<void*>(1);
  b.ReadPointer(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(b.position, b.capacity);
}

TEST(PBuffer, LittleEndianLayoutOfEveryWriter) {
  PBuffer b;
  b.WriteInt8(-1).WriteUInt16(0x0102).WriteInt32(int32_t(FrameworkTag("PBuf")));
  b.WriteInt64(-2).WriteFloat(1.5f).WriteDouble(-0.25).WriteText("hi").WriteText(nullptr);
  // The last two terms are "hi" with its NUL and the single NUL that a null text is written as.
  ASSERT_EQ(b.position, 1 + 2 + 4 + 8 + 4 + 8 + 3 + 1);
  EXPECT_EQ(Bytes(b, 0, 3), std::string("\xFF\x02\x01", 3));
  // The tag's first character sits in its highest byte, so the little-endian layout shows the four
  // characters reversed.
  EXPECT_EQ(Bytes(b, 3, 4), "fuBP");
  b.position = 0;
  EXPECT_EQ(b.ReadInt8(), -1);
  EXPECT_EQ(b.ReadUInt16(), 0x0102);
  EXPECT_EQ(b.ReadUInt32(), FrameworkTag("PBuf"));
  EXPECT_EQ(b.ReadInt64(), -2);
  EXPECT_EQ(b.ReadFloat(), 1.5f);
  EXPECT_EQ(b.ReadDouble(), -0.25);
  char text[8];
  b.ReadString(text, sizeof text);
  EXPECT_STREQ(text, "hi");
  b.ReadString(text, sizeof text);
  EXPECT_STREQ(text, "");
}

TEST(PBuffer, FieldStraddlingTheCapacityReadsZeroAndEndsReading) {
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  PBuffer view(bytes, 6);
  EXPECT_EQ(view.borrowed, 1);
  EXPECT_EQ(view.ReadInt32(), 0x04030201);
  EXPECT_EQ(view.ReadInt32(), 0);  // would need bytes 4..7
  // The failed read jumps from 4 to the capacity instead of staying put, so even a single byte,
  // which would still have fitted at 4, reads as zero afterwards.
  EXPECT_EQ(view.position, 6);
  EXPECT_EQ(view.ReadUInt8(), 0);
}

TEST(PBuffer, CharArrayReadString) {
  PBuffer b;
  b.WriteText("abcdef").WriteText("xy");
  int32_t end = b.position;
  b.position = 0;
  char out[4];
  b.ReadString(out, 4);
  EXPECT_STREQ(out, "abc");
  // Three characters and a NUL fill the array, yet the position passes the whole stored text, 6
  // characters plus its NUL. The next read therefore starts at "xy" and not at "def".
  EXPECT_EQ(b.position, 7);
  b.ReadString(out, 4);
  EXPECT_STREQ(out, "xy");
  EXPECT_EQ(b.position, end);

  // A text without its NUL stops at the capacity and never reads past it.
  const char raw[3] = {'a', 'b', 'c'};
  PBuffer view(raw, 3);
  char big[16];
  view.ReadString(big, sizeof big);
  EXPECT_STREQ(big, "abc");
  EXPECT_EQ(view.position, 3);
  view.ReadString(big, sizeof big);
  EXPECT_STREQ(big, "");
}

TEST(PBuffer, ArchiveAndUnarchive) {
  PBuffer inner;
  inner.WriteBytes("xyz", 3);
  ASSERT_EQ(inner.capacity, 16387);
  PBuffer out;
  inner.Archive(out);
  // A 16-byte header of tag, capacity, written length and a zero comes before the 3 written bytes.
  // The headroom is not archived.
  ASSERT_EQ(out.position, 19);
  EXPECT_EQ(Bytes(out, 0, 4), "fuBP");
  out.position = 4;
  EXPECT_EQ(out.ReadInt32(), 16387);
  EXPECT_EQ(out.ReadInt32(), 3);
  EXPECT_EQ(out.ReadInt32(), 0);
  EXPECT_EQ(Bytes(out, 16, 3), "xyz");

  PBuffer in(out.data, 19);
  PBuffer back;
  ASSERT_EQ(back.Unarchive(in), kOk);
  // The archived capacity of 16387 is not taken over: the result is sized to the 3 bytes it
  // received.
  EXPECT_EQ(back.capacity, 3);
  EXPECT_EQ(back.position, 3);
  EXPECT_EQ(Bytes(back, 0, 3), "xyz");
  EXPECT_EQ(in.position, 19);

  // Wrong tag: refused, the input moved past the tag.
  PBuffer wrong;
  wrong.WriteInt32(1234).WriteInt32(0);
  wrong.position = 0;
  EXPECT_EQ(back.Unarchive(wrong), kError);
  EXPECT_EQ(wrong.position, 4);
  EXPECT_EQ(back.capacity, 3);

  // A count that claims more than the input holds takes only what is there.
  PBuffer lying;
  lying.WriteInt32(int32_t(FrameworkTag("PBuf"))).WriteInt32(100).WriteInt32(1000000).WriteInt32(0);
  lying.WriteBytes("ab", 2);
  // The view ends at the written length. Reading from the growable buffer itself would let the
  // count of 1000000 take headroom bytes as well.
  PBuffer lying_view(lying.data, lying.position);
  ASSERT_EQ(back.Unarchive(lying_view), kOk);
  EXPECT_EQ(back.position, 2);
  EXPECT_EQ(lying_view.position, lying_view.capacity);
}

TEST(PBuffer, SubBuffersAppendAndCopies) {
  PBuffer part;
  part.WriteBytes("hello", 5);
  PBuffer b;
  b.WriteSubBuffer(part).WriteSubBuffer(part);
  // Each sub-buffer is a 4-byte count followed by its 5 bytes, so two of them take 18.
  EXPECT_EQ(b.position, 18);
  b.position = 0;
  PBuffer target;
  b.ReadSubBuffer(target);
  // ReadSubBuffer adds to what the target already holds instead of replacing it.
  b.ReadSubBuffer(target);
  EXPECT_EQ(target.position, 10);
  EXPECT_EQ(target.capacity, 10);
  EXPECT_EQ(Bytes(target, 0, 10), "hellohello");

  // Negative and oversized counts never copy past the bytes held.
  PBuffer bad;
  // The count of -5 copies nothing but is itself consumed, which leaves the second read at the
  // 999. That one is cut to the 2 bytes left.
  bad.WriteInt32(-5).WriteInt32(999).WriteBytes("ab", 2);
  PBuffer bad_view(bad.data, bad.position);
  PBuffer sink;
  bad_view.ReadSubBuffer(sink);
  EXPECT_EQ(sink.position, 0);
  bad_view.ReadSubBuffer(sink);
  EXPECT_EQ(sink.position, 2);
  EXPECT_EQ(bad_view.position, bad_view.capacity);

  PBuffer empty;
  empty.Append(part);
  // Append takes the 5 written bytes, not the source's capacity, and gives an empty target just
  // that size.
  EXPECT_EQ(empty.capacity, 5);
  EXPECT_EQ(empty.position, 5);
  // Source and target are the same object here, so growing the block must not lose the bytes still
  // to be copied, and the length to copy is the one from before the append.
  empty.Append(empty);
  EXPECT_EQ(Bytes(empty, 0, 10), "hellohello");

  PBuffer joined(part, part);
  EXPECT_EQ(joined.position, 10);

  PBuffer rest;
  part.position = 2;
  // With the position at 2 this copies bytes 2 to 4 and leaves the position at 5.
  part.CopyBytesTo(rest, 3);
  EXPECT_EQ(Bytes(rest, 0, 3), "llo");
  part.CopyRestTo(rest);
  // CopyRestTo runs to the capacity, not to the written length: rest holds 3 bytes and gains
  // capacity - 5 more, which makes capacity - 2.
  EXPECT_EQ(rest.position, part.capacity - 2);
  EXPECT_EQ(part.position, part.capacity);
  part.CopyBytesTo(rest, 10);  // nothing left: nothing copied
  EXPECT_EQ(rest.position, part.capacity - 2);
}

TEST(PBuffer, CopyMoveCompareAndByteAt) {
  PBuffer a;
  a.WriteBytes("abc", 3);
  PBuffer copy(a);
  EXPECT_EQ(copy.capacity, a.capacity);
  EXPECT_EQ(copy.position, 3);
  EXPECT_TRUE(copy == a);
  PBuffer moved(std::move(copy));
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(copy.capacity, 0);
  EXPECT_TRUE(moved == a);

  // Same written bytes, different capacities: unequal, ordered by capacity.
  PBuffer exact;
  // Append sizes this buffer to exactly 3 bytes, while the source keeps its headroom and has a
  // capacity of 16387.
  exact.Append(a);
  EXPECT_TRUE(exact != a);
  EXPECT_TRUE(exact < a);
  PBuffer none;
  EXPECT_TRUE(none < exact);
  EXPECT_FALSE(exact < none);
  EXPECT_TRUE(none == PBuffer());

  // An index outside the buffer is clamped to the nearest end: -5 becomes 0, and 3 + 10 becomes 2.
  // With no bytes at all there is nothing to clamp to, and the result is 0.
  EXPECT_EQ(exact.ByteAt(-5), 'a');
  EXPECT_EQ(exact.ByteAt(exact.capacity + 10), 'c');
  EXPECT_EQ(none.ByteAt(0), 0);
}

TEST(PBuffer, ManySmallWritesKeepTheirBytes) {
  PBuffer b;
  // 400000 bytes outgrow the 16384 bytes of headroom many times over, so growing has to carry the
  // earlier bytes across.
  for (int32_t i = 0; i < 100000; ++i) b.WriteInt32(i);
  ASSERT_EQ(b.position, 400000);
  b.position = 0;
  for (int32_t i = 0; i < 100000; ++i) ASSERT_EQ(b.ReadInt32(), i);
}

class PBufferFiles : public testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(PBufferFiles, LoadTakesExactlyTheFilesBytes) {
  // The explicit length of 8 is needed because the bytes contain NULs, the first of which would
  // otherwise end the string after one byte.
  std::string path = folder.Write("eight", std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
  PBuffer b;
  ASSERT_EQ(b.ReadFromFile(path.c_str()), kOk);
  EXPECT_EQ(b.capacity, 8);
  EXPECT_EQ(b.position, 0);
  EXPECT_EQ(b.ReadInt32(), 1);
  EXPECT_EQ(b.ReadInt32(), 2);
  EXPECT_EQ(b.ReadInt32(), 0);
  EXPECT_EQ(b.position, 8);

  ASSERT_EQ(b.ReadFromFile(path.c_str(), true), kOk);
  // The flag adds one zero byte after the file's 8, so loaded text ends in a NUL.
  EXPECT_EQ(b.capacity, 9);
  b.position = 8;
  EXPECT_EQ(b.ReadUInt8(), 0);

  // A reused, larger buffer shows zeros past the file, not its old bytes.
  PBuffer big;
  // Fills 400 bytes with 0xFF, so that anything left over past the 8 loaded bytes would not read
  // as zero.
  for (int i = 0; i < 100; ++i) big.WriteInt32(-1);
  ASSERT_EQ(big.ReadFromFile(path.c_str()), kOk);
  EXPECT_EQ(big.capacity, 8);
  big.position = 8;
  EXPECT_EQ(big.ReadInt32(), 0);

  EXPECT_EQ(big.ReadFromFile(folder.Path("missing").c_str()), kError);
  EXPECT_EQ(big.ReadFromFile(folder.path.c_str()), kError);
  EXPECT_EQ(big.capacity, 8);  // unchanged by a failed load
}

TEST_F(PBufferFiles, SaveReplacesTheFileWhole) {
  std::string path = folder.Write("settings", "old contents that are longer");
  // The mode is set explicitly so that the check after saving can tell that the new contents keep
  // the old file's permissions.
  chmod(path.c_str(), 0600);
  PBuffer b;
  b.WriteText("new");
  ASSERT_EQ(b.WriteToFile(path.c_str()), kOk);
  // Saving stops at the position: the 4 written bytes reach the file and the headroom does not.
  EXPECT_EQ(folder.Read("settings"), std::string("new\0", 4));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(folder.List(), std::vector<std::string>{"settings"});

  PBuffer empty;
  ASSERT_EQ(empty.WriteToFile(path.c_str()), kOk);
  EXPECT_EQ(folder.Read("settings"), "");

  // A directory is never replaced.
  ASSERT_EQ(mkdir(folder.Path("dir").c_str(), 0755), 0);
  EXPECT_EQ(b.WriteToFile(folder.Path("dir").c_str()), kError);
  // A folder that cannot be written leaves the old file as it was.
  RunUnprivileged([] {
    TempFolder own;
    PBuffer b;
    b.WriteText("new");
    std::string path = own.Path("settings");
    ASSERT_EQ(b.WriteToFile(path.c_str()), kOk);
    // Mode 0500 takes away write permission, without which no entry can be created or renamed in
    // the folder. Root would not be held back by it, hence the unprivileged run.
    chmod(own.path.c_str(), 0500);
    PBuffer other;
    other.WriteText("lost?");
    EXPECT_EQ(other.WriteToFile(path.c_str()), kError);
    // Entries cannot be removed from a folder without write permission, so it is given back before
    // the scope ends.
    chmod(own.path.c_str(), 0700);
    EXPECT_EQ(own.Read("settings"), std::string("new\0", 4));
    EXPECT_EQ(own.List(), std::vector<std::string>{"settings"});
  });
}

// Any name the file system takes can be saved to: the temporary file's name
// stays within the 255-byte limit however long the leaf, and a leaf cut for
// it is never cut inside a character.
TEST_F(PBufferFiles, SavesUnderTheLongestNames) {
  std::string two_byte;
  for (int i = 0; i < 127; ++i) two_byte += "\xC3\xA9";  // é
  // Characters start at even offsets in two_byte + "x" and at odd ones in "x" + two_byte, so a cut
  // at a fixed length among them falls inside a character in one of the two. Both come to 127 * 2
  // + 1 = 255 bytes.
  const std::string leaves[] = {
      std::string(255, 'a'),
      std::string(254, 'b'),
      std::string(223, 'c'),
      std::string(224, 'd'),
      two_byte + "x",
      "x" + two_byte,
      "\xF0\x9F\x8E\xB5" + std::string(251, 'e'),  // a 4-byte character first
  };
  for (const std::string& leaf : leaves) {
    ASSERT_LE(leaf.size(), 255u);
    PBuffer b;
    b.WriteText("saved");
    std::string path = folder.Path(leaf);
    ASSERT_EQ(b.WriteToFile(path.c_str()), kOk) << leaf.size();
    EXPECT_EQ(folder.Read(leaf), std::string("saved\0", 6)) << leaf.size();
    b.WriteText(" again");  // replacing an existing file takes the same way
    ASSERT_EQ(b.WriteToFile(path.c_str()), kOk) << leaf.size();
    EXPECT_EQ(folder.List(), std::vector<std::string>{leaf}) << "no temporary file left";
    // The listing above expects a single entry, so each file has to go before the next leaf is
    // saved.
    unlink(path.c_str());
  }
}

TEST(PBufferCompressed, RoundTripAndLayout) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "compressible text " + std::to_string(i % 7);
  PBuffer plain;
  plain.WriteBytes(text.data(), int32_t(text.size()));
  PBuffer block = plain.Compressed();
  ASSERT_GT(block.position, 12);
  int32_t total = block.position;
  EXPECT_EQ(Bytes(block, 0, 4), "0cne");
  block.position = 4;
  EXPECT_EQ(block.ReadInt32(), int32_t(text.size()));
  int32_t packed = block.ReadInt32();
  // The header is 12 bytes: tag, plain size and packed size, 4 bytes each. The packed size counts
  // only the stream after it.
  EXPECT_EQ(packed + 12, total);
  // The text is 19 * 2000 = 38000 bytes long, so the stream must stay below 3800.
  EXPECT_LT(packed, int32_t(text.size()) / 10);

  for (int pass = 0; pass < 2; ++pass) {
    // Reading leaves the source unchanged, so the same block reads twice.
    block.position = 0;
    PBuffer back;
    ASSERT_EQ(back.ReadCompressed(block), kOk) << pass;
    EXPECT_EQ(back.capacity, int32_t(text.size()));
    EXPECT_EQ(back.position, 0);
    EXPECT_EQ(Bytes(back, 0, back.capacity), text);
    EXPECT_EQ(block.position, 12 + packed);
  }

  PBuffer empty;
  PBuffer empty_block = empty.Compressed();
  // Empty input still gives a complete zlib stream, 8 bytes long, after the 12-byte header.
  EXPECT_EQ(empty_block.position, 20);
  empty_block.position = 4;
  EXPECT_EQ(empty_block.ReadInt32(), 0);
  EXPECT_EQ(empty_block.ReadInt32(), 8);
  empty_block.position = 0;
  PBuffer empty_back;
  EXPECT_EQ(empty_back.ReadCompressed(empty_block), kOk);
}

TEST(PBufferCompressed, OtherTagIsUnmaskedAndSkipTagWorks) {
  PBuffer plain;
  plain.WriteText("tagged block");
  PBuffer block;
  plain.WriteCompressed(block, int32_t(FrameworkTag("blk1")));
  EXPECT_EQ(Bytes(block, 0, 4), "1klb");
  EXPECT_EQ(block.data[12], 0x78);  // a plain zlib header
  block.position = 0;
  PBuffer back;
  ASSERT_EQ(back.ReadCompressed(block), kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(back.data), "tagged block");
  block.position = 0;
  // This read consumes the tag, and the true passed below tells ReadCompressed to start at the
  // plain size instead of expecting a tag again.
  EXPECT_EQ(block.ReadUInt32(), FrameworkTag("blk1"));
  PBuffer again;
  ASSERT_EQ(again.ReadCompressed(block, true), kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(again.data), "tagged block");

  // The default block is masked: its stream does not start with a zlib header.
  PBuffer masked = plain.Compressed();
  EXPECT_NE(Bytes(masked, 12, 2), Bytes(block, 12, 2));
  // Decompressed works although the block's position is still at its end, and yields 12 characters
  // plus the NUL, 13 bytes.
  EXPECT_EQ(masked.Decompressed().capacity, plain.position);
}

TEST(PBufferCompressed, TruncatedOrCorruptBlocksAreRefused) {
  PBuffer plain;
  for (int i = 0; i < 1000; ++i) plain.WriteInt32(i * 7);
  PBuffer block = plain.Compressed();
  int32_t size = block.position;
  // The cuts fall before the tag, right after it, one byte short of the full header, right after
  // the header, 7 bytes into the stream, halfway, and one byte before the end.
  for (int32_t cut : {0, 4, 11, 12, 19, size / 2, size - 1}) {
    PBuffer view(block.data, cut);
    PBuffer out;
    EXPECT_EQ(out.ReadCompressed(view), kError) << cut;
    EXPECT_LE(view.position, view.capacity);
    EXPECT_EQ(out.data, nullptr) << cut;
  }
  PBuffer corrupt(block);
  // The byte at size - 3 is one of the last four, where a zlib stream keeps its Adler-32 checksum.
  corrupt.data[size - 3] ^= 0x55;
  corrupt.position = 0;
  PBuffer out;
  EXPECT_EQ(out.ReadCompressed(corrupt), kError);
  // A plain size that lies is refused too.
  PBuffer lying(block);
  // Byte 4 is the low byte of the plain size: 4000 is 0x0FA0 and becomes 0x0F01, or 3841, while
  // the stream still holds 4000 bytes.
  lying.data[4] = 1;
  lying.position = 0;
  EXPECT_EQ(out.ReadCompressed(lying), kError);
}

TEST(PBuffer, StringsAndRects) {
  PBuffer b;
  b.WriteString(PString("hello")).WriteString(PString()).WriteRect(PRect(1, 2, 3, 4));
  EXPECT_EQ(b.position, 6 + 1 + 16);
  b.position = 0;
  PString text;
  b.ReadString(text);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(b.position, 6);
  EXPECT_EQ(b.ReadString(), "");
  PRect r;
  b.ReadRect(r);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.bottom, 4);

  // At the capacity: empty text, no move; a rectangle cut short keeps what fits.
  b.position = b.capacity;
  b >> text;
  EXPECT_EQ(text, "");
  EXPECT_EQ(b.position, b.capacity);
  PBuffer cut(b.data, 19);  // the rectangle's last field is missing
  // The rectangle starts at 7, so its fields sit at 7, 11, 15 and 19. The 19 bytes hold left, top
  // and right, and bottom reads as zero.
  cut.position = 7;
  cut.ReadRect(r);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 3);
  EXPECT_EQ(r.bottom, 0);
}

TEST(PBuffer, DumpAsCArray) {
  PBuffer b;
  b.WriteUInt8(1).WriteUInt8(2).WriteUInt8(255);
  testing::internal::CaptureStderr();
  // The second argument is the number of values per row. The third value starts a new row, and no
  // comma follows the last one.
  b.DumpAsCArray("x", 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "uint8 x[3]={\n\t0x01,0x02,\n\t0xFF\n};\n");
}

TEST(PBuffer, InitialCapacity) {
  PBuffer zero(0);
  // A requested capacity of 0 is raised to 1.
  EXPECT_EQ(zero.capacity, 1);
  PBuffer sized(512);
  EXPECT_EQ(sized.capacity, 512);
  EXPECT_EQ(sized.position, 0);
  sized.WriteInt32(1);
  EXPECT_EQ(sized.capacity, 512);  // room enough: no growth
}

TEST(PBufferDataItem, RoundTripsBesideOtherFields) {
  PDataItem number(int32_t(-77));
  PDataItem text("settings text");
  PBuffer buffer;
  buffer.WriteInt32(5);
  buffer.WriteDataItem(number);
  buffer.WriteDataItem(text);
  buffer.WriteInt32(9);

  buffer.SetPosition(0);
  PDataItem number_back;
  PDataItem text_back;
  EXPECT_EQ(buffer.ReadInt32(), 5);
  EXPECT_EQ(buffer.ReadDataItem(number_back), 0);
  EXPECT_EQ(buffer.ReadDataItem(text_back), 0);
  EXPECT_EQ(buffer.ReadInt32(), 9);  // the stream stays aligned after both items
  EXPECT_EQ(number_back.Int32(), -77);
  EXPECT_STREQ(text_back.String(), "settings text");
}
