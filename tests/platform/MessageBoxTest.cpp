#include <gtest/gtest.h>

#include <string>

#include "platform/MessageBox.h"

namespace {

std::string gLast;

void Remember(const char* caption, const char* text, platform::MessageBoxIcon) {
  gLast = std::string(caption) + "|" + text;
}

}  // namespace

// Without a display the box's words still reach the user, on standard error;
// an installed function takes over until it is removed again.
TEST(MessageBox, PrintsUntilAFunctionIsInstalled) {
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("Caption", "Some text", platform::MessageBoxIcon::kError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: Some text\n");

  EXPECT_EQ(platform::SetMessageBoxFunction(Remember), nullptr);
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("A", "b", platform::MessageBoxIcon::kWarning);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(gLast, "A|b");

  EXPECT_EQ(platform::SetMessageBoxFunction(nullptr), &Remember);
  testing::internal::CaptureStderr();
  platform::ShowMessageBox(nullptr, nullptr, platform::MessageBoxIcon::kInformation);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": \n");
}
