#include <gtest/gtest.h>

#include "ExtractorFixtures.h"
#include "extractors/SvgExtractors.h"
#include "framework/support/FourCC.h"

namespace {

TEST(SvgThumbnail, DrawingScaledToTheHeight) {
  FixtureFolder folder;
  const std::string path =
      folder.Write("a.svg",
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
                   "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"#ff0000\"/></svg>");
  Blob blob;
  ASSERT_EQ(ExtractSvgThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), 0);
  EXPECT_EQ(blob.Code(), FrameworkTag("RGB "));
  EXPECT_EQ(blob.Width(), 256);
  EXPECT_EQ(blob.Height(), 128);
  EXPECT_EQ(blob.size, 98312);
  const uint8_t* red = blob.Bytes() + 8 + (10 * 256 + 10) * 3;
  EXPECT_EQ(red[0], 0xFF);
  EXPECT_EQ(red[1], 0x00);
  EXPECT_EQ(red[2], 0x00);
  // The empty right half shows the checkerboard: white at (128, 0).
  const uint8_t* ground = blob.Bytes() + 8 + 200 * 3;
  EXPECT_EQ(ground[0], ground[2]);
}

TEST(SvgThumbnail, NoDrawingNoThumbnail) {
  FixtureFolder folder;
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"not svg", "plain text"},
      {"no shape", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"/>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("b.svg", c.text);
    Blob blob;
    EXPECT_EQ(ExtractSvgThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), -1);
    EXPECT_EQ(blob.data, nullptr);
  }
}

// A document whose use elements each show two of the level below, `levels`
// deep: 2^levels rectangles drawn.
std::string NestedUses(int levels) {
  std::string text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"40\" height=\"40\"><defs><rect id=\"l0\" width=\"4\" height=\"4\"/>";
  for (int i = 1; i <= levels; i++) {
    const std::string below = "#l" + std::to_string(i - 1);
    text += "<g id=\"l" + std::to_string(i) + "\"><use href=\"" + below + "\"/><use xlink:href=\"" +
            below + "\" x=\"1\"/></g>";
  }
  return text + "</defs><use href=\"#l" + std::to_string(levels) + "\"/></svg>";
}

// The elements a document draws, references followed, are counted in
// steps that stay within the document's size; twenty levels of references
// (a million rectangles) are refused before any drawing, ten (a thousand)
// drawn.
TEST(SvgThumbnail, ReferencesThatMultiplyAreCountedNotDrawn) {
  const struct {
    const char* name;
    std::string text;
    int64_t drawn;  // the count, at most the limit + 1
  } cases[] = {
      {"plain", "<svg><rect/><g><circle/></g></svg>", 4},
      {"one use", "<svg><rect id=\"r\"/><use href=\"#r\"/><!-- <use href=\"#r\"/> --></svg>", 4},
      {"a cycle", "<svg><g id=\"a\"><use href=\"#a\"/></g></svg>", 3},
      {"unknown target", "<svg><use xlink:href=\"#none\"/></svg>", 2},
      {"ten levels", NestedUses(10), 12251},
      {"twenty levels", NestedUses(20), 100001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t steps = 0;
    EXPECT_EQ(SvgDrawnElements(c.text.data(), c.text.size(), 100000, &steps), c.drawn);
    EXPECT_LE(steps, 4 * int64_t(c.text.size()));
  }
  FixtureFolder folder;
  Blob blob;
  const std::string deep = folder.Write("deep.svg", NestedUses(20).c_str());
  EXPECT_EQ(ExtractSvgThumbnail(deep.c_str(), &blob.data, &blob.size, nullptr), -1);
  const std::string shallow = folder.Write("shallow.svg", NestedUses(10).c_str());
  EXPECT_EQ(ExtractSvgThumbnail(shallow.c_str(), &blob.data, &blob.size, nullptr), 0);
}

TEST(SvgMetadata, SizeAndVersionFromTheText) {
  FixtureFolder folder;
  const struct {
    const char* text;
    int64_t width, height;
    const char* version;
  } cases[] = {
      {"<svg viewBox=\"0 0 48 24\"></svg>", 48, 24, "N/A"},
      {"<svg width=\"300\" viewBox=\"0 0 48 24\"></svg>", 300, 24, "N/A"},
      {"<svg width=\"100%\" height=\"50px\" version=\"1.1\"></svg>", 100, 50, "1.1"},
      {"<?xml version=\"1.0\"?><svg version=\"1.1\" width=\"7\" height=\"8\"/>", 7, 8, "1.1"},
      // Units in pixels at 96 per inch; % by the viewBox.
      {"<svg width=\"210mm\" height=\"297mm\"></svg>", 794, 1123, "N/A"},
      {"<svg width=\"2in\" height=\"10cm\"></svg>", 192, 378, "N/A"},
      {"<svg width=\"72pt\" height=\"6pc\"></svg>", 96, 96, "N/A"},
      {"<svg width='12.6px' height='20.4'></svg>", 13, 20, "N/A"},
      {"<svg width=\"100%\" height=\"50%\" viewBox=\"0 0 300 150\"></svg>", 300, 150, "N/A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = folder.Write("m.svg", c.text);
    ItemList list;
    ASSERT_EQ(ExtractSvgMetadata(path.c_str(), &list.items, &list.count), 0);
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.Int("Width"), c.width);
    EXPECT_EQ(list.Int("Height"), c.height);
    EXPECT_EQ(list.Text("Version"), c.version);
    EXPECT_EQ(list.Text("Format"), "SVG");
  }
  ItemList list;
  EXPECT_EQ(ExtractSvgMetadata(folder.Sub("none.svg").c_str(), &list.items, &list.count), -1);
}

// Only the root svg element's own attributes count: not a child's, not a
// longer name ending in "width", not one in a comment or a declaration.
TEST(SvgMetadata, SizeFromTheRootElementOnly) {
  FixtureFolder folder;
  const int64_t kNone = INT64_MIN;
  const struct {
    const char* text;
    int64_t width, height;
    const char* version;
  } cases[] = {
      {"<svg viewBox=\"0 0 320 200\"><rect width=\"10\" height=\"10\"/></svg>", 320, 200,
       "N/A"},
      {"<svg data-width=\"7\" width=\"55\" stroke-height=\"3\" height=\"44\"/>", 55, 44, "N/A"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <svg width=\"999\" height=\"999\"> -->\n"
       "<!DOCTYPE svg PUBLIC \"-//x//DTD SVG//EN\" \"x.dtd\" [ <!ENTITY a \"<svg width='1'>\"> ]>\n"
       "<?xml-stylesheet href=\"a.css\"?>\n<svg version=\"1.1\" width=\"30\" height=\"20\"></svg>",
       30, 20, "1.1"},
      {"<?xml version=\"1.0\"?><svg width=\"30\" height=\"20\"/>", 30, 20, "N/A"},
      {"<svg\n  width = '12'\n\theight=\"13\"\n/>", 12, 13, "N/A"},
      {"<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"5\" height=\"6\"/>", 5, 6, "N/A"},
      {"<svg viewBox=\"0,0,64.4,32.6\"/>", 64, 33, "N/A"},
      // Negative or unreadable: no item, even beside a viewBox.
      {"<svg width=\"20\" height=\"-5\" viewBox=\"0 0 8 9\"/>", 20, kNone, "N/A"},
      {"<svg width=\"auto\" height=\"10em\"/>", kNone, kNone, "N/A"},
      {"<svg width=\"0\"/>", kNone, kNone, "N/A"},
      // No svg root: nothing to measure.
      {"<html><svg width=\"4\" height=\"4\"/></html>", kNone, kNone, "N/A"},
      {"width=\"4\" height=\"4\"", kNone, kNone, "N/A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = folder.Write("r.svg", c.text);
    ItemList list;
    ASSERT_EQ(ExtractSvgMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Int("Width"), c.width);
    EXPECT_EQ(list.Int("Height"), c.height);
    EXPECT_EQ(list.Text("Version"), c.version);
    EXPECT_EQ(list.Text("Format"), "SVG");
    EXPECT_EQ(list.count, 2 + (c.width != kNone) + (c.height != kNone));
  }
}

// The renderer of the SVG library Debian ships sizes a drawing by the root
// element (units at 96 per inch, a viewBox where no size is given), and
// exiftool reads the root's version: both must agree with the items.
TEST(SvgMetadata, AgreesWithTheRendererAndExiftool) {
  FixtureFolder folder;
  const char* kDrawing = "<rect x=\"1\" y=\"1\" width=\"10\" height=\"10\" fill=\"red\"/></svg>";
  const std::string kOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
  const std::string cases[] = {
      kOpen + "width=\"210mm\" height=\"297mm\">",
      kOpen + "width=\"2in\" height=\"10cm\" version=\"1.1\">",
      kOpen + "width=\"72pt\" height=\"6pc\">",
      kOpen + "width=\"100%\" height=\"50%\" viewBox=\"0 0 300 150\">",
      kOpen + "viewBox=\"0 0 320 200\"><rect width=\"10\" height=\"10\"/>",
      kOpen + "data-width=\"7\" width=\"55\" stroke-width=\"3\" height=\"44\">",
      "<?xml version=\"1.0\"?>\n<!-- <svg width=\"999\" height=\"999\"> -->\n" + kOpen +
          "version=\"1.2\" width=\"30\" height=\"20\">",
      "<?xml version=\"1.0\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" +
          kOpen + "width=\"64px\" height=\"48px\">",
  };
  int compared = 0;
  for (const std::string& head : cases) {
    SCOPED_TRACE(head);
    const std::string path = folder.Write("agree.svg", head + kDrawing);
    const std::string png = folder.Sub("agree.png");
    if (RunTool("rsvg-convert", {"-o", png, path}) != 0) continue;  // not installed
    std::string version;
    ASSERT_EQ(RunTool("exiftool", {"-s3", "-SVGVersion", path}, &version), 0);
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
      version.pop_back();
    std::ifstream in(png, std::ios::binary);
    uint8_t header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const auto be32 = [&](int at) {
      return int64_t(header[at]) << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    ItemList list;
    ASSERT_EQ(ExtractSvgMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Int("Width"), be32(16));
    EXPECT_EQ(list.Int("Height"), be32(20));
    EXPECT_EQ(list.Text("Version"), version.empty() ? "N/A" : version);
    compared++;
  }
  if (compared == 0) GTEST_SKIP() << "rsvg-convert is not installed";
}

}  // namespace
