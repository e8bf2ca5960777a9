// The MIDI preview inside the application: the hooks the application
// installs reach its engine, its SoundFont setting and its temporary folder;
// PLAY sounds into the offline device's WAV file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/AudioTestFiles.h"
#include "audio/engine/AudioRenderer.h"
#include "extractors/midi/MidiExtractors.h"
#include "extractors/previews/UIMidiPreview.h"
#include "filemanager/app/Application.h"
#include "filemanager/app/AudioFrontEnd.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "music/composition/Composition.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"

namespace {

constexpr const char* kGmSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Both paths given to the headless environment are the test's own temporary folder.
AppEnvironment TestEnvironment(const AppTempFolder& temp) {
  AppEnvironment environment = HeadlessAppEnvironment(temp.path().string(), temp.path().string());
  environment.display_width = 1920;
  return environment;
}

}  // namespace

TEST(MidiPreviewInApplication, PlaysIntoTheOfflineDevice) {
  ASSERT_TRUE(std::filesystem::exists(kGmSoundfont)) << "scripts/packages.txt: timgm6mb-soundfont";
  AppTempFolder temp;
  const std::string midi = temp / "tune.mid";
  ASSERT_TRUE(audiotest::WriteOneNoteMidi(midi, 60, 100, 2.0));
  FileRecord record(nullptr, midi.c_str());
  FileEntry entry;
  entry = FileEntry{};
  entry.SetName("tune.mid");
  entry.record = &record;
  void* blob = nullptr;
  int32_t size = 0;
  // The extractor hands back a buffer that the caller releases with std::free. The bytes go into
  // the record as its Content tag, and the preview is later built from the entry that points to
  // this record.
  ASSERT_EQ(ExtractMidiContent(midi.c_str(), &blob, &size, nullptr), 0);
  record.SetBlobTag("Content", 0, blob, size);
  std::free(blob);

  const std::string wav = temp / "out.wav";
  PMessage context(Application::kContextWhat);
  auto app = std::make_unique<Application>(&context, TestEnvironment(temp));
  // These settings go in before StartAudioEngine, which opens the device they name. For the
  // Offline host the device name is the path of the WAV file.
  app->Values().hostapi = "Offline";
  app->Values().audiodevice = wav.c_str();
  app->Values().gm_soundfont = kGmSoundfont;
  ASSERT_EQ(app->StartAudioEngine(), kOk);
  {
    // The inner block destroys the preview before the engine stops and the application goes, so
    // the view never outlives what it plays through.
    std::unique_ptr<UIView> view(MakeContentPreview(&entry));
    auto* preview = dynamic_cast<UIMidiPreview*>(view.get());
    ASSERT_NE(preview, nullptr);
    preview->TogglePlayback();
    EXPECT_TRUE(preview->IsPlaying());
    EXPECT_EQ(preview->LastError(), "");
    // The test drives the offline rendering itself, while the note is playing, so that the WAV
    // gets audible samples.
    app->Audio().Renderer()->PumpOffline(40);
    // Dragged-out tracks land in the application's temporary folder.
    const PString path = preview->ExportTrack(preview->GetComposition()->TrackAt(0));
    ASSERT_GT(path.Length(), 0);
    EXPECT_TRUE(std::filesystem::exists(path.Text()));
    std::filesystem::remove(path.Text());
  }
  // The WAV is read back only after the engine has stopped and the application is gone, when
  // nothing writes to it any more.
  app->StopAudioEngine();
  app.reset();

  audiotest::Wav out;
  ASSERT_TRUE(audiotest::ReadWav(wav, &out));
  ASSERT_GT(out.samples.size(), 0u);
  double sum = 0;
  for (int16_t s : out.samples) sum += double(s) * s;
  // Root mean square of the samples: silence gives 0, so a level above 100 shows that the note
  // sounded. The sum is a double because two squares of -32768 already exceed a 32-bit int.
  EXPECT_GT(std::sqrt(sum / double(out.samples.size())), 100.0);
}
