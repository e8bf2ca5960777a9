/*
 * Checks how PString takes paths apart, classifies them and makes texts fit for file names. Tables
 * of inputs with expected results drive the path tests, and each failure prints the path at fault.
 * The name tests chain the methods instead: encoded text goes through the illegal-character search
 * and back through decoding, so the three must agree on one set of characters.
 */
#include <gtest/gtest.h>

#include "framework/support/PString.h"

// The cut falls at the last '/' if there is one, and otherwise at the last backslash. A bare drive
// is its own parent, while the parent of "/" is empty, so a loop that climbs by ParentPath must
// stop on an unchanged result as well as on an empty one.
TEST(PStringPath, ParentAndLeaf) {
  struct Case {
    const char* path;
    const char* parent;
    const char* leaf;
  };
  const Case cases[] = {
      {"C:\\dir\\file", "C:\\dir", "file"},
      {"C:\\dir\\file.txt", "C:\\dir", "file.txt"},
      {"C:\\", "C:", ""},
      {"C:", "C:", ""},
      {"file.txt", "", "file.txt"},
      {"C:\\a/b\\c", "C:\\a", "b\\c"},  // a slash wins over later backslashes
      {"C:\\dir\\", "C:\\dir", ""},
      {"/home/user/notes.txt", "/home/user", "notes.txt"},
      {"/home", "/", "home"},
      {"/", "", ""},
      {"", "", ""},
      {"ab", "", "ab"},
  };
  for (const auto& c : cases) {
    PString path(c.path);
    EXPECT_STREQ(path.ParentPath().Text(), c.parent) << c.path;
    EXPECT_STREQ(path.LeafName().Text(), c.leaf) << c.path;
  }
}

// A server path keeps its leading backslashes and the server name, and a path that names no volume
// falls back to "C:".
TEST(PStringPath, Volume) {
  EXPECT_STREQ(PString("D:\\music").Volume().Text(), "D:");
  EXPECT_STREQ(PString("\\\\server\\share").Volume().Text(), "\\\\server");
  EXPECT_STREQ(PString("\\\\server").Volume().Text(), "\\\\server");
  EXPECT_STREQ(PString("relative\\path").Volume().Text(), "C:");
}

TEST(PStringPath, PathTests) {
  struct Case {
    const char* path;
    bool root, drive_root, absolute, unc;
  };
  const Case cases[] = {
      {"/", true, false, true, false},
      {"C:", true, true, true, false},
      {"C:\\", true, true, true, false},
      {"C:/", true, true, true, false},
      {"C:\\dir", false, false, true, false},
      {"//server", false, false, true, true},
      {"\\\\server\\share", false, false, true, true},
      {"/home/user", false, false, true, false},
      {"dir/file", false, false, false, false},
      {"1:", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const auto& c : cases) {
    PString p(c.path);
    EXPECT_EQ(p.IsRootPath(), c.root) << c.path;
    EXPECT_EQ(p.IsDriveRoot(), c.drive_root) << c.path;
    EXPECT_EQ(p.IsAbsolutePath(), c.absolute) << c.path;
    EXPECT_EQ(p.IsUNCPath(), c.unc) << c.path;
    // Local means no more than "not a server path", so relative and even empty paths count as
    // local.
    EXPECT_EQ(p.IsLocalPath(), !c.unc) << c.path;
  }
}

TEST(PStringPath, FileNames) {
  EXPECT_STREQ(PString("a:b*c").ToFileName().Text(), "a_b_c");
  EXPECT_STREQ(PString("tab\there").ToFileName().Text(), "tab_here");
  EXPECT_STREQ(PString("caf\xC3\xA9 \"x\" <y>|`z`\\/?").ToFileName().Text(),
               "caf\xC3\xA9 _x_ _y___z____");

  // With '_' absent after ToFileName, no illegal character survived the encoding.
  const char* all = "\"*/:<>?\\`|";
  PString encoded = PString(all).EncodeFileName();
  EXPECT_FALSE(encoded.ToFileName().ContainsChar('_'));
  PString found;
  EXPECT_FALSE(encoded.FindIllegalNameChars(found));
  EXPECT_STREQ(encoded.DecodeFileName().Text(), all);
  // The literal is split because "\x80b" would read the b as another hex digit.
  EXPECT_STREQ(PString("a|b").EncodeFileName().Text(),
               "a\xC7\x80"
               "b");
  EXPECT_STREQ(PString("x\x01y").EncodeFileName().DecodeFileName().Text(), "x_y");
  // A long name makes the encoded text grow well past the inline room.
  PString long_name("a*b*c*d*e*f*g*h*i*j*k*l*m*n*o*p*q*r*s*t*u*v*w*x*y*z");
  EXPECT_STREQ(long_name.EncodeFileName().DecodeFileName().Text(), long_name.Text());
  // A typed right double quotation mark decodes too.
  EXPECT_STREQ(PString("say \xE2\x80\x9Dhi").DecodeFileName().Text(), "say \"hi");
}

TEST(PStringPath, IllegalChars) {
  // Old content shows that the search overwrites its output, even when it finds nothing.
  PString found("stale");
  EXPECT_TRUE(PString("what?:no?").FindIllegalNameChars(found));
  // Each character is reported once and in a fixed order, not in text order: '?' comes first in
  // the name but second here.
  EXPECT_STREQ(found.Text(), "':', '?'");
  // Colons and backslashes are legal in a path, so only '?' is left to report.
  EXPECT_TRUE(PString("C:\\dir\\a?b").FindIllegalPathChars(found));
  EXPECT_STREQ(found.Text(), "'?'");
  EXPECT_FALSE(PString("C:\\dir\\ab").FindIllegalPathChars(found));
  EXPECT_STREQ(found.Text(), "");
  EXPECT_TRUE(PString("`a|b<c>d\"e*f/g\\").FindIllegalNameChars(found));
  EXPECT_STREQ(found.Text(), "'/', '\\', '*', '\"', '|', '<', '>', '`'");
}
