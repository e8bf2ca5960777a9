#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ExtractorFixtures.h"
#include "HostileImages.h"
#include "extractors/SvgDrawingCost.h"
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
// deep: 2^levels rectangles drawn. `xlink` is the prefix the xlink namespace
// is bound to.
std::string NestedUses(int levels, const std::string& xlink = "xlink") {
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:" + xlink +
                     "=\"http://www.w3.org/1999/xlink\" "
                     "width=\"40\" height=\"40\"><defs><rect id=\"l0\" width=\"4\" height=\"4\"/>";
  for (int i = 1; i <= levels; i++) {
    const std::string below = "#l" + std::to_string(i - 1);
    text += "<g id=\"l" + std::to_string(i) + "\"><use href=\"" + below + "\"/><use " + xlink +
            ":href=\"" + below + "\" x=\"1\"/></g>";
  }
  return text + "</defs><use href=\"#l" + std::to_string(levels) + "\"/></svg>";
}

const char kOpen[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"100\" height=\"100\">";

std::string Repeat(int times, const std::function<std::string(int)>& item) {
  std::string out;
  for (int i = 0; i < times; i++) out += item(i);
  return out;
}

std::string Rect(int i) {
  return "<rect x=\"" + std::to_string(i % 100) + "\" y=\"" + std::to_string(i / 100 % 100) +
         "\" width=\"2\" height=\"2\"/>";
}

// 9,000 rectangles masked by 300 uses of a 300-rectangle group.
std::string MaskedRects() {
  return kOpen + std::string("<defs><g id=\"g\">") + Repeat(300, Rect) + "</g><mask id=\"m\">" +
         Repeat(300, [](int) { return "<use xlink:href=\"#g\" fill=\"white\"/>"; }) +
         "</mask></defs>" +
         Repeat(9000,
                [](int i) {
                  return "<rect x=\"" + std::to_string(i % 100) + "\" y=\"" +
                         std::to_string(i / 100 % 100) +
                         "\" width=\"2\" height=\"2\" mask=\"url(#m)\"/>";
                }) +
         "</svg>";
}

// A marker of 300 rectangles at every vertex of a 20,000-point polyline.
std::string MarkedPolyline() {
  return kOpen + std::string("<defs><marker id=\"mk\" markerWidth=\"10\" markerHeight=\"10\">") +
         Repeat(300, Rect) + "</marker></defs><polyline marker-mid=\"url(#mk)\" points=\"" +
         Repeat(20000,
                [](int i) { return std::to_string(i % 100) + "," + std::to_string(i % 7) + " "; }) +
         "\" fill=\"none\" stroke=\"black\"/></svg>";
}

// 300 rectangles, each filtered by 300 feImage references.
std::string FilteredRects() {
  return kOpen + std::string("<defs><rect id=\"r\" width=\"10\" height=\"10\"/><filter id=\"f\">") +
         Repeat(300, [](int) { return "<feImage xlink:href=\"#r\"/>"; }) + "</filter></defs>" +
         Repeat(300,
                [](int i) {
                  return "<rect x=\"" + std::to_string(i % 100) +
                         "\" width=\"2\" height=\"2\" filter=\"url(#f)\"/>";
                }) +
         "</svg>";
}

constexpr int64_t kLimit = 100000;
constexpr int64_t kOver = kLimit + 1;

// What a document costs to draw follows every reference that makes the
// renderer draw again, in steps that stay within the document's size.
TEST(SvgDrawingCost, EveryReferenceCounts) {
  const std::string pattern =
      "<pattern id=\"p\" width=\"4\" height=\"4\">" + Repeat(300, Rect) + "</pattern>";
  const std::string bomb_entities =
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY u \"<use href='#l10'/><use "
      "href='#l10'/>\"><!ENTITY v "
      "\"&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;&u;\">]>" +
      NestedUses(10).substr(0, NestedUses(10).size() - 6) + "&v;</svg>";
  const struct {
    const char* name;
    std::string text;
    int64_t cost;  // at most kOver
  } cases[] = {
      {"plain", "<svg><rect/><g><circle/></g></svg>", 4},
      {"one use", "<svg><rect id=\"r\"/><use href=\"#r\"/><!-- <use href=\"#r\"/> --></svg>", 4},
      {"a cycle", "<svg><g id=\"a\"><use href=\"#a\"/></g></svg>", 3},
      {"unknown target", "<svg><use xlink:href=\"#none\"/></svg>", 2},
      {"ten levels", NestedUses(10), 12251},
      {"twenty levels", NestedUses(20), kOver},
      // Whichever of two hrefs the renderer takes, both count.
      {"two hrefs",
       NestedUses(20).substr(0, NestedUses(20).find("</defs>")) +
           "</defs><rect id=\"small\"/><use xlink:href=\"#l20\" href=\"#small\"/></svg>",
       kOver},
      // References that multiply the drawing through a prefixed href, a
      // mask, a marker and a filter's images: none of them is drawn.
      {"xlink bound to another prefix", NestedUses(20, "q"), kOver},
      {"masked by uses of a group", MaskedRects(), kOver},
      {"a marker at every vertex", MarkedPolyline(), kOver},
      {"feImage references", FilteredRects(), kOver},
      // A gradient follows its chain; a loop in it counts nothing more.
      {"gradient chain",
       "<svg><linearGradient id=\"a\" href=\"#b\"/><linearGradient id=\"b\" href=\"#a\"><stop/>"
       "</linearGradient><rect fill=\"url(#a)\"/></svg>",
       // svg 1; a 3 (itself, b and b's stop); b 2 (itself, its stop); the
       // rect 4 (itself and a)
       10},
      // A pattern drawn for each shape that a group's fill reaches.
      {"pattern inherited",
       "<svg><defs>" + pattern + "</defs><g fill=\"url(#p)\">" +
           Repeat(400, [](int) { return "<rect/>"; }) + "</g></svg>",
       kOver},
      {"pattern in a style attribute",
       "<svg><defs>" + pattern + "</defs>" +
           Repeat(400, [](int) { return "<rect style=\"stroke: url('#p')\"/>"; }) + "</svg>",
       kOver},
      {"mask from a style sheet",
       "<svg><style>/* rect { } */ @media all { g > rect.a:hover { mask: url(#m) } }</style>"
       "<mask id=\"m\">" +
           Repeat(300, Rect) + "</mask><g>" +
           Repeat(400, [](int) { return "<rect class=\"b a\"/>"; }) + "</g></svg>",
       kOver},
      // The marker a use element gives what it shows.
      {"marker through a use",
       std::string("<svg><defs><marker id=\"mk\">") + Repeat(300, Rect) +
           "</marker><path id=\"p\" d=\"M0 0" + Repeat(400, [](int) { return " l1 1"; }) +
           "\"/></defs><g marker-mid=\"url(#mk)\"><use href=\"#p\"/></g></svg>",
       kOver},
      {"entities", bomb_entities, kOver},
      {"entities that never end", "<!DOCTYPE svg [<!ENTITY a \"&a;&a;\">]><svg>&a;</svg>", kOver},
      {"parameter entities", "<!DOCTYPE svg [<!ENTITY % a \"x\">]><svg/>", kOver},
      {"an embedded document",
       "<svg><image href=\"data:image/svg+xml;base64," + Base64(NestedUses(20)) + "\"/></svg>",
       kOver},
      {"an embedded picture", "<svg><image href=\"data:image/png;base64,iVBORw0KGgo=\"/></svg>",
       // svg, image, and the image's own surface
       2 + 20},
      // Past the limits of the decoder's door: by pixels, and by the memory a
      // deep picture takes.
      {"an embedded picture past the pixel limit",
       "<svg><image href=\"data:image/png;base64," + Base64(hostile::FlatPng(20000, 20000, 8, 6)) +
           "\"/></svg>",
       kOver},
      {"an embedded picture of 16-bit RGBA, 8192 x 8192",
       "<svg><image href=\"data:image/png;base64," + Base64(hostile::FlatPng(8192, 8192, 16, 6)) +
           "\"/></svg>",
       kOver},
      {"an embedded picture within both",
       "<svg><image href=\"data:image/png;base64," + Base64(hostile::FlatPng(4000, 3000, 16, 2)) +
           "\"/></svg>",
       2 + 20},
      {"an include", "<svg><xi:include href=\"data:,x\"/></svg>", kOver},
      {"a use of another document", "<svg><use href=\"data:image/svg+xml,x#a\"/></svg>", kOver},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t steps = 0;
    EXPECT_EQ(SvgDrawingCost(c.text.data(), c.text.size(), kLimit, &steps), c.cost);
    EXPECT_LE(steps, 4 * int64_t(c.text.size()));
  }
}

// A group holding an embedded document, shown by uses that each give it
// another paint: each use costs what one does, and the count reads the
// embedded document once, not once a use.
TEST(SvgDrawingCost, AnEmbeddedDocumentIsReadOnceWhateverShowsIt) {
  const std::string embedded = "<svg>" + Repeat(300, [](int) { return "<rect/>"; }) + "</svg>";
  constexpr int kUses = 200;
  const auto drawing = [&](int uses) {
    return "<svg><defs>" +
           Repeat(kUses, [](int i) { return "<linearGradient id=\"p" + std::to_string(i) + "\"/>"; }) +
           "<g id=\"g\"><image href=\"data:image/svg+xml;base64," + Base64(embedded) +
           "\"/></g></defs>" +
           Repeat(uses,
                  [](int i) {
                    return "<use href=\"#g\" fill=\"url(#p" + std::to_string(i) + ")\"/>";
                  }) +
           "</svg>";
  };
  const std::string none = drawing(0), one = drawing(1), many = drawing(kUses);
  const int64_t base = SvgDrawingCost(none.data(), none.size(), kLimit);
  const int64_t each = SvgDrawingCost(one.data(), one.size(), kLimit) - base;
  ASSERT_GT(each, 300);  // the embedded document counts
  int64_t steps = 0;
  EXPECT_EQ(SvgDrawingCost(many.data(), many.size(), kLimit, &steps), base + kUses * each);
  EXPECT_LE(steps, 4 * int64_t(many.size()));
}

// A style sheet whose rules each name every element of a tag takes work of
// rules times elements to match: beyond what the document's size allows, its
// cost is not known and the drawing is refused, the count's work staying
// within that size. A few such rules still count.
TEST(SvgDrawingCost, RulesNamingManyElementsEachStayWithinTheDocumentsSize) {
  const auto drawing = [](int rules, int groups) {
    return "<svg><style>" + Repeat(rules, [](int) { return std::string("g{fill:url(#a)}"); }) +
           "</style><linearGradient id=\"a\"/>" + Repeat(groups, [](int) { return "<g/>"; }) +
           "</svg>";
  };
  const std::string many = drawing(2000, 20000), few = drawing(2, 20000);
  int64_t steps = 0;
  EXPECT_EQ(SvgDrawingCost(many.data(), many.size(), kLimit, &steps), kLimit + 1);
  EXPECT_LE(steps, kSvgCostStepsPerByte * int64_t(many.size()) + kSvgCostStepsPerUnit * kLimit);
  const int64_t cost = SvgDrawingCost(few.data(), few.size(), kLimit);
  EXPECT_GT(cost, 20000);
  EXPECT_LE(cost, kLimit);
}

// The drawings that cost too much are refused before they are drawn, as cut
// off (not to be tried again until they change); the ordinary ones are
// drawn.
TEST(SvgThumbnail, CostlyDrawingsRefused) {
  FixtureFolder folder;
  const struct {
    const char* name;
    std::string text;
    int32_t result;
  } cases[] = {
      {"twenty levels", NestedUses(20), kExtractCutOff},
      {"xlink bound to another prefix", NestedUses(20, "q"), kExtractCutOff},
      {"masked by uses of a group", MaskedRects(), kExtractCutOff},
      {"a marker at every vertex", MarkedPolyline(), kExtractCutOff},
      {"feImage references", FilteredRects(), kExtractCutOff},
      {"ten levels", NestedUses(10), 0},
      {"ten levels, another prefix", NestedUses(10, "q"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("costly.svg", c.text.c_str());
    Blob blob;
    EXPECT_EQ(ExtractSvgThumbnail(path.c_str(), &blob.data, &blob.size, nullptr), c.result);
    EXPECT_EQ(blob.data != nullptr, c.result == 0);
  }
}

// A stop asked for before the drawing makes no thumbnail; the same file
// without it makes one.
TEST(SvgThumbnail, StopFlagHonoured) {
  FixtureFolder folder;
  const std::string path = folder.Write("stop.svg", NestedUses(10).c_str());
  const uint8_t stop = 1, go = 0;
  Blob stopped;
  EXPECT_EQ(ExtractSvgThumbnail(path.c_str(), &stopped.data, &stopped.size, &stop), -1);
  EXPECT_EQ(stopped.data, nullptr);
  Blob drawn;
  EXPECT_EQ(ExtractSvgThumbnail(path.c_str(), &drawn.data, &drawn.size, &go), 0);
  EXPECT_EQ(drawn.Width(), 128);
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
