#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extractors/previews/AudioFilePlayer.h"
#include "extractors/previews/detail/UIAudioPreview.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/TextTemplate.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PStyledText.h"
#include "tests/extractors/audio/AudioFileSupport.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"

namespace {

// An audio blob of `points` points, `channels` channels and `slot` values
// each (2 for 'PCMM'), value(point, channel, slot index).
std::vector<uint8_t> AudioBlob(uint32_t code, int32_t points, int32_t channels,
                               const std::function<int16_t(int32_t, int32_t, int32_t)>& value) {
  const int32_t slot = code == kBlobPcmPeakRms ? 2 : 1;
  std::vector<uint8_t> blob(8);
  std::memcpy(blob.data(), &code, 4);
  blob[4] = uint8_t(points), blob[5] = uint8_t(points >> 8);
  blob[6] = uint8_t(channels), blob[7] = uint8_t(channels >> 8);
  for (int32_t p = 0; p < points; p++)
    for (int32_t c = 0; c < channels; c++)
      for (int32_t s = 0; s < slot; s++) {
        const uint16_t v = uint16_t(value(p, c, s));
        blob.push_back(uint8_t(v));
        blob.push_back(uint8_t(v >> 8));
      }
  return blob;
}

int16_t Sine(int32_t p, int32_t c, int32_t) {
  return int16_t(20000 * std::sin(2 * M_PI * p / 64.0 + (c ? M_PI / 2 : 0)));
}

// One listed file whose record holds the blob; the record's name is the
// full path (a record without a folder plays its name).
struct AudioFile {
  FileRecord record;
  FileEntry entry;
  AudioFile(const std::string& path, const std::vector<uint8_t>& blob)
      : record(nullptr, path.c_str()) {
    entry = FileEntry{};
    entry.SetName("file.wav");
    entry.record = &record;
    record.SetBlobTag("Content", 0, blob.data(), int32_t(blob.size()));
  }
};

void WriteRampWav(const std::string& path, int32_t frames) {
  audio_test::Bytes b;
  b.big = false;
  b.Text("RIFF").U32(36 + uint32_t(frames) * 2).Text("WAVE").Text("fmt ").U32(16).U16(1).U16(1);
  b.U32(48000).U32(96000).U16(2).U16(16).Text("data").U32(uint32_t(frames) * 2);
  for (int32_t i = 0; i < frames; i++) b.U16(uint16_t(i % 30000));
  audio_test::WriteAll(path, b.b);
}

// The application's side, for one test: a player and an engine that runs
// (or is started on request).
struct PreviewAudio {
  AudioFilePlayer player;
  bool running = true;
  int32_t starts = 0;
  PreviewAudio() {
    player.SetOutputRate(48000);
    SetPreviewPlayer(&player);
    SetPreviewEngineHooks({[this] { return running; },
                           [this] {
                             starts++;
                             running = true;
                           }});
  }
  ~PreviewAudio() {
    SetPreviewEngineHooks({});
    SetPreviewPlayer(nullptr);
  }
  // One block; the first frame's left sample.
  float MixBlock(int32_t frames = 512) {
    std::vector<float> out(2 * size_t(frames));
    player.Mix(out.data(), frames, 48000);
    player.WaitForRefills();
    return out[0];
  }
};

}  // namespace

TEST(AudioPreview, BlobLengthMustMatchItsCounts) {
  struct Case {
    std::vector<uint8_t> blob;
    int32_t result;
  };
  std::vector<uint8_t> short_one = AudioBlob(kBlobPcmWave, 10, 2, Sine);
  short_one.pop_back();
  std::vector<uint8_t> long_one = AudioBlob(kBlobPcmWave, 10, 2, Sine);
  long_one.push_back(0);
  std::vector<uint8_t> pairs_missing = AudioBlob(kBlobPcmWave, 10, 2, Sine);
  std::memcpy(pairs_missing.data(), &kBlobPcmPeakRms, 4);
  const Case cases[] = {
      {AudioBlob(kBlobPcmWave, 10, 2, Sine), 0},
      {AudioBlob(kBlobPcmEnv, 10, 1, Sine), 0},
      {AudioBlob(kBlobPcmPeakRms, 10, 4, Sine), 0},
      {AudioBlob(kBlobPcmWave, 0, 2, Sine), 0},
      {short_one, -1},
      {long_one, -1},
      {pairs_missing, -1},  // 'PCMM' holds two values a point and channel
      {std::vector<uint8_t>(short_one.begin(), short_one.begin() + 7), -1},
      {{'W', 'M', 'C', 'P'}, -1},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    AudioBlobView view;
    EXPECT_EQ(ReadAudioBlob(cases[i].blob.data(), cases[i].blob.size(), &view), cases[i].result)
        << i;
  }
}

// The roles the application registers at start-up.
void RegisterWaveformRoles() {
  ColorManager* colours = ColorManager::Instance();
  ASSERT_NE(colours, nullptr);
  colours->SetRoleName(kRoleWaveformEnvelope, 0xff30c1ff, "Waveform Envelope");
  colours->SetRoleName(kRoleWaveformRms, 0xffa8e6ff, "Waveform RMS Envelope");
  colours->SetRoleName(kRoleWaveforms, 0xff2cea4f, "Waveforms");
}

// What the plots look like: stereo in two strips (left above right), mono
// filling the cell, peak and RMS bars, a cell 3 pixels high.
TEST(AudioPreview, PlotsDrawTheirStrips) {
  ControlKit kit(420, 200);
  RegisterWaveformRoles();
  PreviewAudio audio;
  AudioFile stereo("a.wav", AudioBlob(kBlobPcmWave, 256, 2, Sine));
  AudioFile mono("b.wav", AudioBlob(kBlobPcmWave, 256, 1, Sine));
  AudioFile peaks("c.wav", AudioBlob(kBlobPcmPeakRms, 200, 2, [](int32_t p, int32_t, int32_t s) {
                    const double level = 12000 + 10000 * std::sin(p / 12.0);
                    return int16_t(s == 0 ? level : level / 2);
                  }));
  AudioFile thin("d.wav", AudioBlob(kBlobPcmWave, 256, 2, Sine));
  std::vector<uint8_t> cut = AudioBlob(kBlobPcmWave, 256, 2, Sine);
  cut.resize(cut.size() - 2);
  AudioFile broken("e.wav", cut);
  auto make = [](AudioFile& f) {
    auto* view = dynamic_cast<UIAudioPreview*>(MakeContentPreview(&f.entry));
    EXPECT_NE(view, nullptr);
    return view;
  };
  UIAudioPreview* s = kit.Add(make(stereo), PRect(0, 0, 200, 60));
  UIAudioPreview* m = kit.Add(make(mono), PRect(210, 0, 410, 60));
  UIAudioPreview* p = kit.Add(make(peaks), PRect(0, 70, 200, 130));
  UIAudioPreview* t = kit.Add(make(thin), PRect(210, 70, 410, 73));
  UIAudioPreview* b = kit.Add(make(broken), PRect(210, 80, 410, 130));
  kit.Render();
  kit.SavePng("audio_preview_plots");

  const uint32_t wave = ResolveColorWord(kRoleWaveforms);
  // Each strip's plot crosses its own centre row somewhere.
  auto row_has = [](const PBitmap* bitmap, int32_t y, uint32_t color) {
    for (int32_t x = 0; x < bitmap->Width(); x++)
      if ((bitmap->PixelAt(x, y) & 0xffffff) == (color & 0xffffff)) return true;
    return false;
  };
  ASSERT_NE(s->Plot(), nullptr);
  EXPECT_TRUE(row_has(s->Plot(), 15, wave));  // left strip: rows 0-29
  EXPECT_TRUE(row_has(s->Plot(), 45, wave));  // right strip: rows 30-59
  EXPECT_TRUE(row_has(m->Plot(), 30, wave));  // mono: one strip
  // The right channel starts a quarter turn later: at column 1 it is near
  // its top while the left is near its centre.
  EXPECT_EQ(s->Plot()->PixelAt(1, 15) & 0xffffff, wave & 0xffffff);
  // Peak bars with lighter RMS bars inside, centred on the strip.
  const uint32_t rms = ResolveColorWord(kRoleWaveformRms),
                 env = ResolveColorWord(kRoleWaveformEnvelope);
  EXPECT_EQ(p->Plot()->PixelAt(100, 15), rms);
  EXPECT_EQ(p->Plot()->PixelAt(100, 45), rms);
  bool peak_above_rms = false;
  for (int32_t y = 1; y < 15 && !peak_above_rms; y++)
    peak_above_rms = p->Plot()->PixelAt(100, y) == env;
  EXPECT_TRUE(peak_above_rms);
  // A 3-pixel row draws without failing; a blob of the wrong length nothing.
  EXPECT_EQ(t->Plot()->Height(), 3);
  for (int32_t y = 0; y < 50; y++)
    for (int32_t x = 0; x < 200; x += 7) ASSERT_EQ(b->Plot()->PixelAt(x, y) >> 24, 0u);
  // A redraw at the same size keeps the plot.
  const int32_t draws = s->PlotDraws();
  kit.Render();
  EXPECT_EQ(s->PlotDraws(), draws);
}

// A click at three quarters plays from 75 % of the file, a second click
// stops it; LOOP reaches the playing voice.
TEST(AudioPreview, ClickPlaysFromThePointAndAgainStops) {
  audio_test::TempFolder temp;
  const std::string path = temp.File("ramp.wav");
  WriteRampWav(path, 100000);
  ControlKit kit(400, 100);
  RegisterWaveformRoles();
  PreviewAudio audio;
  AudioFile file(path, AudioBlob(kBlobPcmWave, 64, 1, Sine));
  auto* preview =
      kit.Add(dynamic_cast<UIAudioPreview*>(MakeContentPreview(&file.entry)), PRect(0, 0, 400, 40));
  kit.Render();
  kit.Click(PPoint(300, 30));
  ASSERT_NE(preview->Voice(), nullptr);
  EXPECT_EQ(preview->PlayButton()->Value(), 1);
  EXPECT_EQ(audio.player.CountVoices(), 1);
  EXPECT_EQ(audio.MixBlock(), float(75000 % 30000) / 32768.0f);
  EXPECT_EQ(preview->StartFraction(), 0.0f);

  const PRect loop = preview->LoopButton()->Frame();
  kit.Click(PPoint(loop.left + 2, loop.top + 2));
  EXPECT_EQ(preview->LoopButton()->Value(), 1);
  kit.Render();
  kit.SavePng("audio_preview_playing");
  // Looping: 100,000 frames later it still plays.
  for (int32_t i = 0; i < 200; i++) audio.MixBlock();
  EXPECT_TRUE(audio.player.IsPlaying(preview->Voice()));

  kit.Click(PPoint(300, 30));
  EXPECT_EQ(preview->PlayButton()->Value(), 0);
  EXPECT_EQ(audio.player.CountVoices(), 0);
  EXPECT_EQ(preview->Voice(), nullptr);
}

// The end of the file turns PLAY off through the window's looper, never on
// the render thread.
TEST(AudioPreview, TheEndSwitchesPlayOffThroughTheWindow) {
  audio_test::TempFolder temp;
  const std::string path = temp.File("short.wav");
  WriteRampWav(path, 1000);
  ControlKit kit(400, 100);
  PreviewAudio audio;
  audio.running = false;
  AudioFile file(path, AudioBlob(kBlobPcmWave, 64, 1, Sine));
  auto* preview =
      kit.Add(dynamic_cast<UIAudioPreview*>(MakeContentPreview(&file.entry)), PRect(0, 0, 400, 40));
  kit.Render();
  const PRect play = preview->PlayButton()->Frame();
  kit.Click(PPoint(play.left + 2, play.top + 2));
  // The engine was off: told at the click, started once, and the voice plays.
  EXPECT_EQ(audio.starts, 1);
  EXPECT_EQ(kit.window.CountLayers(), 1);
  ASSERT_NE(preview->Voice(), nullptr);
  audio.MixBlock(2048);
  EXPECT_FALSE(audio.player.IsPlaying(preview->Voice()));
  kit.Posted();
  EXPECT_EQ(preview->PlayButton()->Value(), 0);
  // A click now plays again from where it points.
  kit.Click(PPoint(200, 30));
  EXPECT_EQ(audio.player.CountVoices(), 1);
}

// Scrolling a playing preview out of its window (it is detached) stops it.
TEST(AudioPreview, DetachingSilences) {
  audio_test::TempFolder temp;
  const std::string path = temp.File("long.wav");
  WriteRampWav(path, 100000);
  ControlKit kit(400, 100);
  PreviewAudio audio;
  AudioFile file(path, AudioBlob(kBlobPcmWave, 64, 1, Sine));
  auto* preview =
      kit.Add(dynamic_cast<UIAudioPreview*>(MakeContentPreview(&file.entry)), PRect(0, 0, 400, 40));
  kit.Render();
  kit.Click(PPoint(100, 30));
  EXPECT_EQ(audio.player.CountVoices(), 1);
  preview->Parent()->RemoveChild(preview, false);
  EXPECT_EQ(audio.player.CountVoices(), 0);
  EXPECT_EQ(preview->Voice(), nullptr);
  delete preview;
}

// The help names the file's tags as plain text and shows the plot through
// a registered bitmap.
TEST(AudioPreview, HelpEscapesTagsAndRegistersItsBitmap) {
  StartControlFonts();
  AudioFile file("x.wav", AudioBlob(kBlobPcmWave, 64, 2, Sine));
  SetFileTokenFunction(
      [](const char* token, const FileEntry&, const FileHeader*, bool missing_empty) -> PString {
        if (!strcmp(token, "Format")) return "PCM [b]loud[/b]";
        return missing_empty ? "" : "N/A";
      });
  std::unique_ptr<UIView> view(MakeContentPreview(&file.entry));
  view->SetFrameDirect(PRect(0, 0, 100, 30));
  view->HelpRequested(PPoint(1, 1));
  const std::string help = view->HelpText();
  EXPECT_EQ(help.find("PCM [[b]loud[[/b] N/A-ch N/A"), 0u) << help;
  const size_t at = help.find("\n[0x");
  ASSERT_NE(at, std::string::npos) << help;
  const uintptr_t address = std::stoull(help.substr(at + 4), nullptr, 16);
  PBitmap* bitmap = FindRichTextBitmap(address);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), UIAudioPreview::kHelpWidth);
  EXPECT_EQ(bitmap->Height(), UIAudioPreview::kHelpHeight);
  view.reset();
  EXPECT_EQ(FindRichTextBitmap(address), nullptr);
  SetFileTokenFunction(nullptr);
}

// "Left Top" over the waveform plot, the label in a literal colour on a
// box whose colour names a role: only the label.
TEST(AudioPreview, CaptionAtLeftTop) {
  StartControlFonts();
  ControlKit kit(300, 80);
  SetFileTokenFunction([](const char* token, const FileEntry& entry, const FileHeader*, bool) {
    return std::strcmp(token, "Name") == 0 ? PString(entry.name) : PString("N/A");
  });
  AudioFile file("a.wav", AudioBlob(kBlobPcmWave, 256, 2, Sine));
  FileHeader header(kHeaderContent, 0, 300, nullptr, 0, kContentOverlayOn, 0);
  header.format = "{Name}";
  header.low = 0x40000;
  header.high = 0xffff00ff;
  header.low_real = 0;
  auto* view = dynamic_cast<UIAudioPreview*>(MakeContentPreview(&file.entry));
  ASSERT_NE(view, nullptr);
  view->SetUserData(&header);
  kit.Add(view, PRect(10, 10, 290, 70));
  kit.Render();
  const PRect box = view->CaptionBox();
  EXPECT_EQ(box.left, 12);
  EXPECT_EQ(box.top, 12);
  int32_t magenta = 0;
  for (int32_t y = int32_t(box.top); y < int32_t(box.bottom); y++)
    for (int32_t x = int32_t(box.left); x < int32_t(box.right); x++)
      magenta += bool(PixelNear(kit.Pixel(x, y) | 0xff000000, 0xffff00ff, 40));
  kit.SavePng("audio_preview_caption");
  EXPECT_GT(magenta, 10);
  SetFileTokenFunction(nullptr);
}
