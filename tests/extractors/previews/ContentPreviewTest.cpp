/*
 * Checks the list cell previews made from a record's "Content" blob: which view a blob yields, how
 * text and images are drawn, scrolled and scaled, and where the caption lies. A test builds a
 * blob, stores it in a record behind a listed entry, and asks MakeContentPreview for the view.
 * Decoding, scaling and text layout for views in a window run on PreviewWorker, whose pause switch
 * and queue are shared by the whole process. A test that looks at finished pixels therefore draws,
 * waits for the worker, hands the posted results to the window and draws again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "extractors/previews/PreviewWorker.h"
#include "extractors/previews/UIContentPreviews.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/TextTemplate.h"
#include "graphics/raster/Blits.h"
#include "graphics/text/PStyledText.h"
#include "tests/ui/support/ControlKit.h"

namespace {

// The code goes in as the four bytes it has in memory, so it reads back as the same uint32_t on
// the same machine; the payload starts at offset 4.
std::vector<uint8_t> Blob(uint32_t code, const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> blob(4);
  std::memcpy(blob.data(), &code, 4);
  blob.insert(blob.end(), rest.begin(), rest.end());
  return blob;
}

// The closing zero is part of the payload: "hello" gives 4 + 5 + 1 = 10 bytes.
std::vector<uint8_t> TextBlob(const std::string& text) {
  std::vector<uint8_t> rest(text.begin(), text.end());
  rest.push_back(0);
  return Blob(kBlobUtf8, rest);
}

// Width and height come first as 16-bit values, low byte first, so 200 x 128 is stored as 200, 0,
// 128, 0. Pixels follow as red, green, blue, and alpha last for codes other than kBlobRgb. With
// kBlobRgb the top byte of `pixel` is dropped.
std::vector<uint8_t> ImageBlob(uint32_t code, int32_t w, int32_t h, uint32_t pixel) {
  const int32_t bpp = code == kBlobRgb ? 3 : 4;
  std::vector<uint8_t> rest = {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
  for (int32_t i = 0; i < w * h; i++) {
    rest.push_back(uint8_t(pixel >> 16));
    rest.push_back(uint8_t(pixel >> 8));
    rest.push_back(uint8_t(pixel));
    if (bpp == 4) rest.push_back(uint8_t(pixel >> 24));
  }
  return Blob(code, rest);
}

// One listed file whose record holds a "Content" blob.
struct PreviewFile {
  // Declared before the record, which takes its address while being constructed.
  FakeFolder folder;
  FileRecord record{&folder, "file"};
  FileEntry entry;
  explicit PreviewFile(const std::vector<uint8_t>& blob) {
    entry = FileEntry{};
    entry.SetName("file");
    // The entry points into this same object, so a PreviewFile must stay where it was built; the
    // tests with many files hold each one through a unique_ptr for that reason.
    entry.record = &record;
    // An empty blob leaves the record without the tag at all, which is a different case from a
    // blob holding just a code.
    if (!blob.empty())
      record.SetBlobTag("Content", 0, blob.data(), int32_t(blob.size()));
  }
};

// Serves as the parent of a text preview and records the wheel steps that the child passes up
// instead of using.
class WheelCatcher : public UIView {
 public:
  WheelCatcher() : UIView(PRect(0, 0, 400, 300), "catcher", 0, 1, 6000, 1, 6000, 0, 0) {}
  void MouseWheel(PPoint, float delta, int32_t) override { wheels.push_back(delta); }
  std::vector<float> wheels;
};

// Draws, lets the preview worker finish what the drawing asked for, hands
// its results to the window and draws again.
void RenderSettled(ControlKit& kit) {
  kit.Render();
  PreviewWorker::WaitIdle();
  kit.Posted();
  kit.Render();
}

// Stands for any other control in the window: its count shows whether a click got through while
// the worker is held.
class ClickCounter : public UIView {
 public:
  ClickCounter() : UIView(PRect(0, 0, 10, 10), "clicks", kViewWantsMouse, 1, 6000, 1, 6000, 0, 0) {}
  void MouseDown(PPoint, int32_t, int32_t, int32_t) override { clicks++; }
  int32_t clicks = 0;
};

std::string Lines(int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; i++) text += "line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace

// The code alone is not enough for a preview: an unknown code, a known code with no payload and a
// missing tag each give null.
TEST(ContentPreview, ChoiceByCode) {
  struct Case {
    std::vector<uint8_t> blob;
    const char* kind;
  };
  const Case cases[] = {
      {TextBlob("hello"), "text"},
      {ImageBlob(kBlobRgb, 2, 2, 0xff102030), "image"},
      {Blob(FrameworkTag("TEXT"), {'a', 0}), nullptr},
      {Blob(kBlobUtf8, {}), nullptr},  // 4 bytes: nothing after the code
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    PreviewFile file(c.blob);
    std::unique_ptr<UIView> view(MakeContentPreview(&file.entry));
    if (!c.kind) {
      EXPECT_EQ(view, nullptr);
      continue;
    }
    ASSERT_NE(view, nullptr) << c.kind;
    // Both casts are compared with the expected kind, so a view of the wrong type fails even
    // though it is not null.
    EXPECT_EQ(dynamic_cast<UITextPreview*>(view.get()) != nullptr, std::string(c.kind) == "text");
    EXPECT_EQ(dynamic_cast<UIImagePreview*>(view.get()) != nullptr,
              std::string(c.kind) == "image");
  }
}

// A re-extraction frees the tag's old block: the preview keeps its own copy
// until it takes the new one.
TEST(ContentPreview, KeepsItsOwnCopyOfTheBlob) {
  StartControlFonts();
  PreviewFile file(TextBlob("first"));
  std::unique_ptr<UIView> view(MakeContentPreview(&file.entry));
  auto* text = dynamic_cast<UITextPreview*>(view.get());
  ASSERT_NE(text, nullptr);
  const std::vector<uint8_t> next = TextBlob("second text");
  // Replaces the tag's block while the view still shows the old text; nothing tells the view until
  // ReloadContent is called.
  file.record.SetBlobTag("Content", 0, next.data(), int32_t(next.size()));
  EXPECT_STREQ(text->Text()->Text(), "first");
  EXPECT_TRUE(text->ReloadContent());
  EXPECT_STREQ(text->Text()->Text(), "second text");
  const std::vector<uint8_t> image = ImageBlob(kBlobRgb, 1, 1, 0);
  file.record.SetBlobTag("Content", 0, image.data(), int32_t(image.size()));
  // The new blob is an image, which a text view can't take over. The reload reports false and the
  // old text stays on show.
  EXPECT_FALSE(text->ReloadContent());
  EXPECT_STREQ(text->Text()->Text(), "second text");
}

TEST(ContentPreview, FileTextIsDrawnAsItStands) {
  StartControlFonts();
  PreviewFile file(TextBlob("[b]x[/b][0x1234]"));
  std::unique_ptr<UIView> view(MakeContentPreview(&file.entry));
  auto* text = dynamic_cast<UITextPreview*>(view.get());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->Text()->IsPlain());
  EXPECT_FALSE(text->Text()->IsRich());
  // The reference for the width: the same characters measured as plain text. If the preview read
  // the tags as markup, they would take no room and the widths would differ.
  PStyledText plain("[b]x[/b][0x1234]", nullptr, 0xff000000);
  plain.SetPlain(true);
  EXPECT_EQ(const_cast<PStyledText*>(text->Text())->Width(), plain.Width());
}

TEST(ContentPreview, TextScrollsByWheelDragAndResets) {
  ControlKit kit(400, 300);
  auto* catcher = kit.Add(new WheelCatcher, PRect(0, 0, 400, 300));
  PreviewFile tall(TextBlob(Lines(40)));
  auto* text = static_cast<UITextPreview*>(MakeContentPreview(&tall.entry));
  catcher->AddChild(text);
  text->SetFrameDirect(PRect(0, 0, 200, 60));
  // The furthest offset: the part of the text that doesn't fit in the 60 pixel high frame.
  const float limit = text->TextHeight() - 60;
  ASSERT_GT(limit, 30);

  // A delta of -1 moves the text on by 10 pixels and +1 moves it back, so the next two steps
  // cancel out and leave 10.
  text->MouseWheel(PPoint(5, 5), -1, 0);
  EXPECT_EQ(text->ScrollOffset(), 10);
  text->MouseWheel(PPoint(5, 5), -1, 0);
  text->MouseWheel(PPoint(5, 5), 1, 0);
  EXPECT_EQ(text->ScrollOffset(), 10);
  // Far more steps than the text needs, so the offset has to stop at the limit.
  for (int i = 0; i < 200; i++) text->MouseWheel(PPoint(5, 5), -1, 0);
  EXPECT_EQ(text->ScrollOffset(), limit);
  // A press with button value 2 jumps from the limit back to the top, which also gives the drag
  // below a start at 0.
  text->MouseDown(PPoint(5, 5), 2, 1, 0);
  EXPECT_EQ(text->ScrollOffset(), 0);
  // The steps made after the limit was reached were swallowed too: a text that can scroll doesn't
  // pass the wheel on at its end.
  EXPECT_TRUE(catcher->wheels.empty());

  // The text follows the pointer while the first button is held.
  kit.RunHeld(
      PPoint(5, 40), 1,
      [&](int64_t elapsed) {
        // The pointer goes from y 40 to y 20, so the text moves up by 20. Returning false once
        // 50000 has elapsed ends the hold.
        kit.window.SetPointer(PPoint(5, 20), 1);
        return elapsed < 50000;
      });
  EXPECT_EQ(text->ScrollOffset(), 20);
  // The first button with a click count of 2 resets the offset as well.
  text->MouseDown(PPoint(5, 5), 1, 2, 0);
  EXPECT_EQ(text->ScrollOffset(), 0);

  // A short text hands the wheel to the list and ignores drags.
  PreviewFile short_file(TextBlob("one\ntwo\nthree"));
  auto* small = static_cast<UITextPreview*>(MakeContentPreview(&short_file.entry));
  catcher->AddChild(small);
  // At 300 pixels high the frame has room for all three lines, so there is nothing to scroll.
  small->SetFrameDirect(PRect(0, 100, 200, 400));
  small->MouseWheel(PPoint(5, 105), -1, 0);
  EXPECT_EQ(catcher->wheels, std::vector<float>{-1});
  EXPECT_EQ(small->ScrollOffset(), 0);
}

TEST(ContentPreview, ImagesScaleDownToTheRowOnly) {
  ControlKit kit(400, 400);
  PreviewFile file(ImageBlob(kBlobArgb, 200, 128, 0xff3366cc));
  auto* image = static_cast<UIImagePreview*>(MakeContentPreview(&file.entry));
  kit.Add(image, PRect(0, 0, 300, 64));
  float min_h, max_h;
  image->GetSizeLimits(nullptr, nullptr, &min_h, &max_h);
  // The row may grow to the image's own height but gains nothing beyond it.
  EXPECT_EQ(max_h, 128);
  RenderSettled(kit);
  // The 64 pixel row halves the 128 pixel height, and the width follows: 200 * 64 / 128 = 100.
  EXPECT_EQ(image->Shown().width, 100);
  EXPECT_EQ(image->Shown().height, 64);
  // Drawing again at the same size must reuse the scaled picture, so both counts stay at 1.
  RenderSettled(kit);
  EXPECT_EQ(image->ScaleCount(), 1);
  EXPECT_EQ(image->DecodeCount(), 1);
  // The frame is now taller than the image, which shows at its own 200 x 128 instead of being
  // enlarged. The new size is made from pixels already decoded, so the decode count doesn't move.
  image->SetFrameDirect(PRect(0, 0, 300, 300));
  RenderSettled(kit);
  EXPECT_EQ(image->Shown().width, 200);
  EXPECT_EQ(image->Shown().height, 128);
  EXPECT_EQ(image->DecodeCount(), 1);
  EXPECT_TRUE(PixelNear(kit.Pixel(10, 10), 0xff3366cc, 0));
  // The rest of the cell stays as it was.
  EXPECT_TRUE(PixelNear(kit.Pixel(250, 10), 0xff202020, 0));
}

TEST(ContentPreview, TransparentPixelsReplaceTheBackground) {
  PreviewFile file(ImageBlob(kBlobArgb, 8, 8, 0x00ff0000));
  std::unique_ptr<UIView> view(MakeContentPreview(&file.entry));
  view->SetFrameDirect(PRect(0, 0, 50, 50));
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 20, 20), 4);
  FillRect(canvas, PRect(0, 0, 20, 20), kFillCopy, 0xff202020);
  // This view is in no window and nothing waits for the worker here, so the pixels have to be in
  // the canvas when Draw returns.
  view->Draw(canvas);
  // The source pixel arrives unchanged, its zero alpha included. Blending would have left the grey
  // background here.
  EXPECT_EQ(canvas.PixelAt(3, 3), 0x00ff0000u);
  // Inside the 50 x 50 view but outside the 8 x 8 image, so the view must not clear its whole
  // frame.
  EXPECT_EQ(canvas.PixelAt(12, 12), 0xff202020u);
}

TEST(ContentPreview, CorruptJpegShowsNothing) {
  ControlKit kit(100, 100);
  std::vector<uint8_t> rest = {8, 0, 8, 0, 0xff, 0xd8, 0xff, 0xe0, 1, 2, 3};
  PreviewFile file(Blob(kBlobJpeg, rest));
  auto* image = static_cast<UIImagePreview*>(MakeContentPreview(&file.entry));
  // The view is chosen without decoding the image, so damaged data still yields one; the failure
  // shows up later, on the worker.
  ASSERT_NE(image, nullptr);
  kit.Add(image, PRect(0, 0, 50, 50));
  RenderSettled(kit);
  // Decoded() means that the attempt is over, not that it succeeded. A failed image counts as
  // decoded with no pixels, so it is not left waiting.
  EXPECT_TRUE(image->Decoded());
  EXPECT_TRUE(image->Shown().pixels.empty());
  EXPECT_TRUE(PixelNear(kit.Pixel(3, 3), 0xff202020, 0));
}

// The help shows the thumbnail through a registered bitmap, so that only
// bitmaps the program made can be drawn inline.
TEST(ContentPreview, ImageHelpNamesARegisteredBitmap) {
  StartControlFonts();
  PreviewFile file(ImageBlob(kBlobRgb, 4, 2, 0xff102030));
  std::unique_ptr<UIView> view(MakeContentPreview(&file.entry));
  view->SetFrameDirect(PRect(0, 0, 40, 40));
  // The help text is read after this request, which is what prepares it.
  view->HelpRequested(PPoint(1, 1));
  const std::string help = view->HelpText();
  const size_t at = help.find("[0x");
  ASSERT_NE(at, std::string::npos) << help;
  // Skips the three characters of "[0x"; the base 16 conversion then stops at the first character
  // that is no hex digit.
  const uintptr_t address = std::stoull(help.substr(at + 3), nullptr, 16);
  PBitmap* bitmap = FindRichTextBitmap(address);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 4);
  // An RGB blob carries no alpha, so the bitmap's pixels come out opaque.
  EXPECT_EQ(bitmap->PixelAt(0, 0), 0xff102030u);
  view.reset();
  // The registration ends with the view, so help text that outlives it finds no bitmap at the old
  // address.
  EXPECT_EQ(FindRichTextBitmap(address), nullptr);
}

// With a thousand thumbnails waiting for the worker, the window's thread
// still answers a click at once: it never decodes or scales itself.
TEST(ContentPreview, ClicksAreHandledWhileThumbnailsWait) {
  ControlKit kit(400, 320);
  std::vector<std::unique_ptr<PreviewFile>> files;
  std::vector<UIImagePreview*> previews;
  // Held before the first preview exists, so no request can finish before the checks below.
  PreviewWorker::SetPaused(true);
  for (int32_t i = 0; i < 1000; i++) {
    files.push_back(std::make_unique<PreviewFile>(ImageBlob(kBlobArgb, 20, 20, 0xff000000 | uint32_t(i))));
    auto* preview = static_cast<UIImagePreview*>(MakeContentPreview(&files.back()->entry));
    // A grid of 40 columns and 25 rows: number 999 lies at x 390, y 288 and ends at y 300, clear
    // of the button at y 305.
    const float x = float(i % 40) * 10, y = float(i / 40) * 12;
    kit.Add(preview, PRect(x, y, x + 10, y + 12));
    previews.push_back(preview);
  }
  auto* button = kit.Add(new ClickCounter, PRect(0, 305, 50, 320));
  kit.Render();
  EXPECT_GE(PreviewWorker::Pending(), 1000);
  kit.Click(PPoint(5, 310));
  EXPECT_EQ(button->clicks, 1);
  EXPECT_TRUE(previews[0]->IsPending());
  EXPECT_FALSE(previews[0]->Decoded());
  // Must come before RenderSettled, which waits for the worker to become idle.
  PreviewWorker::SetPaused(false);
  RenderSettled(kit);
  for (UIImagePreview* p : previews) {
    // The row height decides the scale: 20 x 20 shrinks to 12 high although the cell is just 10
    // wide.
    EXPECT_EQ(p->Shown().height, 12);
    EXPECT_FALSE(p->IsPending());
  }
}

// Text previews are measured on the worker: while it is held the window's
// thread answers clicks and draws none of the waiting texts (never half a
// layout); the height is known at once and equals the finished layout's.
// A text changed while its layout is on the way shows the new text only.
TEST(ContentPreview, TextLayoutsArePostedBackFromTheWorker) {
  ControlKit kit(400, 320);
  std::vector<std::unique_ptr<PreviewFile>> files;
  std::vector<UITextPreview*> previews;
  PreviewWorker::SetPaused(true);
  for (int32_t i = 0; i < 1000; i++) {
    files.push_back(std::make_unique<PreviewFile>(TextBlob("WWWW " + std::to_string(i) + "\n\nmore\n")));
    auto* preview = static_cast<UITextPreview*>(MakeContentPreview(&files.back()->entry));
    const float x = float(i % 40) * 10, y = float(i / 40) * 12;
    kit.Add(preview, PRect(x, y, x + 10, y + 12));
    previews.push_back(preview);
  }
  auto* button = kit.Add(new ClickCounter, PRect(0, 305, 50, 320));
  // Taken while the worker is held, so this height can't come from a finished layout; it is
  // compared with one further down.
  const float counted = previews[0]->TextHeight();
  EXPECT_GT(counted, 0);
  PBitmap& canvas = kit.Render(0xff000000);
  EXPECT_GE(PreviewWorker::Pending(), 1000);
  kit.Click(PPoint(5, 310));
  EXPECT_EQ(button->clicks, 1);
  bool blank = true;
  // Covers the 25 rows of 12 pixels and stops above the button.
  for (int32_t y = 0; y < 300 && blank; y++)
    for (int32_t x = 0; x < 400 && blank; x++) blank = canvas.PixelAt(x, y) == 0xff000000u;
  EXPECT_TRUE(blank) << "nothing drawn before the layouts arrive";
  EXPECT_TRUE(previews[0]->IsPending());
  EXPECT_EQ(previews[0]->LaidOut(), nullptr);

  // The first preview's text changes while its old layout waits.
  const std::vector<uint8_t> next = TextBlob("one line");
  files[0]->record.SetBlobTag("Content", 0, next.data(), int32_t(next.size()));
  ASSERT_TRUE(previews[0]->ReloadContent());
  // The reload drops the outstanding request. A new one is made at the next draw, and the late
  // result for the old text must not be shown.
  EXPECT_FALSE(previews[0]->IsPending());

  PreviewWorker::SetPaused(false);
  RenderSettled(kit);
  // Starts at 1 because the first preview now holds a different text and is checked on its own.
  for (int32_t i = 1; i < 1000; i++) {
    ASSERT_NE(previews[size_t(i)]->LaidOut(), nullptr) << i;
    EXPECT_FALSE(previews[size_t(i)]->IsPending());
  }
  // The first two texts differ in one digit and have the same line breaks, so the height counted
  // for the first also holds for the second.
  EXPECT_EQ(previews[1]->TextHeight(), counted) << "the counted height is the layout's";
  ASSERT_NE(previews[0]->LaidOut(), nullptr);
  EXPECT_STREQ(previews[0]->LaidOut()->Text(), "one line");
  EXPECT_LT(previews[0]->TextHeight(), counted);
  PBitmap& settled = kit.Render(0xff000000);
  bool drawn = false;
  for (int32_t y = 0; y < 12 && !drawn; y++)
    for (int32_t x = 0; x < 10 && !drawn; x++) drawn = settled.PixelAt(x, y) != 0xff000000u;
  EXPECT_TRUE(drawn);
}

TEST(ContentPreview, CaptionBoxPositions) {
  struct Case {
    int32_t position;
    float x, y;
  };
  // Content 100 x 50, text 20 x 10, margin 3.
  const Case cases[] = {{0, 2, 2},  {1, 2, 18},  {2, 2, 32},  {3, 38, 2}, {4, 38, 18}, {5, 38, 32},
                        {6, 72, 2}, {7, 72, 18}, {8, 72, 32}, {-1, 2, 2}, {12, 72, 32}};
  // The position counts down a column first: position / 3 picks left, centre or right, and
  // position % 3 top, middle or bottom. With the margin the box is 26 x 16, and it stays 2 pixels
  // off the edges, so the far corner is 100 - 26 - 2 = 72 and 50 - 16 - 2 = 32. Values out of
  // range go to the nearest end: -1 acts as 0 and 12 as 8.
  for (const Case& c : cases) {
    const PPoint at = CaptionBoxOffset(c.position, 100, 50, 20, 10, 3);
    EXPECT_EQ(at.x, c.x) << c.position;
    EXPECT_EQ(at.y, c.y) << c.position;
  }
  // Content smaller than the caption: the box stays at the corner.
  const PPoint tiny = CaptionBoxOffset(8, 10, 5, 20, 10, 3);
  // The same sum gives 10 - 26 - 2 = -18, which is raised to 0, so the 2 pixel gap is given up
  // too.
  EXPECT_EQ(tiny.x, 0);
  EXPECT_EQ(tiny.y, 0);
}

// The column's overlay at "Right Bottom" with the default colours: a
// translucent black box 2 pixels inside the image's right and bottom edges,
// translucent white text in it, the file's name as it stands. A label colour
// that names a colour role leaves only the box.
TEST(ContentPreview, CaptionOverlayOnTheThumbnail) {
  StartControlFonts();
  // The browser answers the tokens; here the name alone.
  SetFileTokenFunction([](const char* token, const FileEntry& entry, const FileHeader*, bool) {
    return std::strcmp(token, "Name") == 0 ? PString(entry.name) : PString("N/A");
  });
  ControlKit kit(400, 200);
  PreviewFile file(ImageBlob(kBlobArgb, 200, 100, 0xff3366cc));
  file.entry.SetName("[b]x[/b][0x1234].png");
  FileHeader header(kHeaderContent, 0, 300, nullptr, 0, kContentOverlayOn, 0);
  header.format = "{Name}";
  header.low = kOverlayBackgroundDefault;
  header.high = kOverlayLabelDefault;
  header.low_real = 8;
  auto* image = static_cast<UIImagePreview*>(MakeContentPreview(&file.entry));
  // The view reads the header through this pointer at each draw, so the header must outlive the
  // drawing, and the changes made to it below take effect without setting it again.
  image->SetUserData(&header);
  kit.Add(image, PRect(10, 10, 310, 110));
  RenderSettled(kit);
  ASSERT_EQ(image->Shown().width, 200);
  const PRect box = image->CaptionBox();
  // Measured from the image, which ends at x 210, and not from the view, which reaches x 310.
  EXPECT_EQ(box.right, 10 + 200 - 2);
  EXPECT_EQ(box.bottom, 10 + 100 - 2);
  ASSERT_NE(image->Caption(), nullptr);
  EXPECT_STREQ(image->Caption()->Text(), "[b]x[/b][0x1234].png");
  EXPECT_FALSE(image->Caption()->IsRich());
  kit.SavePng("preview_caption");
  // The box darkens the image by a quarter; just outside it the image stays.
  const uint32_t shaded = 0xff264c99;
  EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(box.right) - 1, int32_t(box.bottom) - 1), shaded, 2));
  EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(box.right) + 1, int32_t(box.bottom) - 1), 0xff3366cc, 0));
  EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(box.left) - 2, int32_t(box.top) - 2), 0xff3366cc, 0));
  // Counts label pixels by their blue value. The shaded image has 0x99 there, below the threshold
  // of 0xa0, so the box alone counts as 0.
  auto lighter_pixels = [&] {
    int32_t count = 0;
    for (int32_t y = int32_t(box.top); y < int32_t(box.bottom); y++)
      for (int32_t x = int32_t(box.left); x < int32_t(box.right); x++)
        if ((kit.Pixel(x, y) & 0xff) > 0xa0) count++;
    return count;
  };
  EXPECT_GT(lighter_pixels(), 20) << "the label is drawn";
  header.high = 0xf30000;  // a colour role
  // Changing the header tells the window nothing, so the redraw has to be asked for.
  kit.window.InvalidateAll();
  kit.Render();
  EXPECT_EQ(lighter_pixels(), 0) << "only the box";
  EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(box.right) - 1, int32_t(box.bottom) - 1), shaded, 2));
  // Overlay off: nothing over the image.
  header.sub_format = 0;
  kit.window.InvalidateAll();
  kit.Render();
  // With the overlay off the box is empty, so the pixel check below uses the old box's place to
  // show that the shading is gone.
  EXPECT_LE(image->CaptionBox().Width(), 0);
  EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(box.right) - 1, int32_t(box.bottom) - 1), 0xff3366cc, 0));
  // The token function is set for the whole program, so it is cleared for the tests that follow.
  SetFileTokenFunction(nullptr);
}
