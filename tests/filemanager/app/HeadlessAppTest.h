#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filemanager/app/Application.h"
#include "framework/app/PMessage.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"

// A test of a view over the application: the application on a fresh data
// folder without interface services, the colours and the test fonts in
// place. A test puts its view in `window_`, which goes before the
// application.
class HeadlessAppTest : public ::testing::Test {
 protected:
  // `documents`: the documents folder under the data folder, or the data
  // folder itself when empty.
  explicit HeadlessAppTest(std::string documents = std::string())
      : documents_(std::move(documents)) {}

  void SetUp() override {
    StartTestFonts();
    const std::string documents = documents_.empty() ? temp_.path().string() : temp_ / documents_;
    AppEnvironment environment = HeadlessAppEnvironment(temp_.path().string(), documents);
    app_ = std::make_unique<Application>(&context_, environment);
    ASSERT_NE(app_->Store(), nullptr);
  }
  void TearDown() override {
    window_.reset();
    app_.reset();
  }

  struct Colors {
    Colors() { ColorManager::Init(nullptr, nullptr); }
    ~Colors() { ColorManager::Shutdown(nullptr); }
  };

  Colors colors_;
  AppTempFolder temp_;
  PMessage context_{Application::kContextWhat};
  std::unique_ptr<Application> app_;
  std::unique_ptr<TestWindow> window_;

 private:
  std::string documents_;
};
