#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class Application;
class UIView;

// The page "About": version, the update check, the bug report and the
// logging help. The update check runs on a worker; its result reaches the
// page as a window task, dropped when the page has gone.
UIView* BuildAboutPage(Application* app);

// The e-mail the bug report opens: address, subject and body (lines end in
// CR LF; the mailto encoding is MailtoUrl's).
struct BugReport {
  PString address;
  PString subject;
  PString body;
};
BugReport ComposeBugReport();

// The rich text the troubleshooting bubble shows.
PString LoggingHelpText();

// The text the result label shows for a check's result.
PString UpdateResultText(int32_t result, const PString& latest);
