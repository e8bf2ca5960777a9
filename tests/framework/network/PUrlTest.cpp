#include <gtest/gtest.h>

#include <string>

#include "framework/network/PUrl.h"

namespace {

std::string Or(const char* text) {
  return text != nullptr ? text : "(null)";
}

TEST(PUrl, Parts) {
  struct Case {
    const char* url;
    const char *scheme, *user, *password, *host, *port_text;
    int32_t port;
    const char *path, *segment0, *segment1, *segment2;
  };
  const Case cases[] = {
      {"ftp://u:secret@server:2121/pub/readme.txt", "ftp", "u", "secret", "server", "2121", 2121,
       "/pub/readme.txt", "pub", "readme.txt", "(null)"},
      {"localhost:8080/x", "", "", "", "localhost", "8080", 8080, "/x", "x", "(null)", "(null)"},
      {"http://example.org", "http", "", "", "example.org", "", 80, "/", "(null)", "(null)",
       "(null)"},
      {"HTTP://Example.org/a/", "HTTP", "", "", "Example.org", "", 80, "/a/", "a", "", "(null)"},
      {"Ftp://h/f", "Ftp", "", "", "h", "", 21, "/f", "f", "(null)", "(null)"},
      {"gopher://h/", "gopher", "", "", "h", "", 3888, "/", "", "(null)", "(null)"},
      {"http://user@h:81/p", "http", "user", "", "h", "81", 81, "/p", "p", "(null)", "(null)"},
      {"", "", "", "", "", "", 3888, "/", "(null)", "(null)", "(null)"},
  };
  for (const Case& c : cases) {
    PUrl u(c.url);
    EXPECT_STREQ(u.Scheme(), c.scheme) << c.url;
    EXPECT_STREQ(u.User(), c.user) << c.url;
    EXPECT_STREQ(u.Password(), c.password) << c.url;
    EXPECT_STREQ(u.Host(), c.host) << c.url;
    EXPECT_STREQ(u.PortText(), c.port_text) << c.url;
    EXPECT_EQ(u.Port(), c.port) << c.url;
    EXPECT_STREQ(u.Path(), c.path) << c.url;
    EXPECT_EQ(Or(u.Segment(0)), c.segment0) << c.url;
    EXPECT_EQ(Or(u.Segment(1)), c.segment1) << c.url;
    EXPECT_EQ(Or(u.Segment(2)), c.segment2) << c.url;
    EXPECT_EQ(u.Segment(-1), nullptr) << c.url;
  }

  PUrl u("ftp://u:secret@server:2121/pub/readme.txt");
  EXPECT_STREQ(u.SegmentStart(0), "pub/readme.txt");
  EXPECT_STREQ(u.Prefix(0), "ftp://u:secret@server:2121");
  EXPECT_EQ(u.Prefix(5), nullptr);
  PNetAddress address;
  PUrl local("http://127.0.0.1:8080/");
  local.Address(&address);
  EXPECT_EQ(address, PNetAddress("127.0.0.1", 8080));
}

TEST(PUrl, Schemes) {
  struct Case {
    const char* url;
    bool http, ftp, file;
    int32_t port;
  };
  const Case cases[] = {
      {"http://h/", true, false, false, 80},
      {"HtTp://h/", true, false, false, 80},
      // No TLS here: https is not plain http on port 80.
      {"https://h/", false, false, false, 443},
      {"HTTPS://h/", false, false, false, 443},
      {"ftp://h/", false, true, false, 21},
      {"Ftps://h/", false, false, false, 21},
      {"file:///tmp/x", false, false, true, 3888},
      {"gopher://h/", false, false, false, 3888},
      {"h/x", false, false, false, 3888},
  };
  for (const Case& c : cases) {
    PUrl u(c.url);
    EXPECT_EQ(u.IsHttp(), c.http) << c.url;
    EXPECT_EQ(u.IsFtp(), c.ftp) << c.url;
    EXPECT_EQ(u.IsFile(), c.file) << c.url;
    EXPECT_EQ(u.Port(), c.port) << c.url;
  }
}

TEST(PUrl, BuildAndAppend) {
  PUrl u;
  EXPECT_STREQ(u.Build("ftp", "h", nullptr, "f.txt"), "h/f.txt");
  EXPECT_STREQ(u.Text(), "ftp://h/f.txt");
  u.Build("http", "h", "a/b", nullptr);
  EXPECT_STREQ(u.Text(), "http://h/a/b");
  EXPECT_STREQ(u.Host(), "h");

  struct Case {
    const char *text, *segment, *result;
  };
  for (const Case& c : {Case{"a", "//b", "a/b"}, Case{"a/", "b", "a//b"}, Case{"a", "", "a"},
                        Case{"a", nullptr, "a"}}) {
    PString text = c.text;
    PUrl::AppendSegment(text, c.segment);
    EXPECT_STREQ(text.Text(), c.result);
  }

  PUrl copy(u);
  u.SetTo("ftp://other/");
  EXPECT_STREQ(copy.Text(), "http://h/a/b");
  copy.Assign(u);
  EXPECT_STREQ(copy.Host(), "other");
  copy.Assign(copy);
  EXPECT_STREQ(copy.Text(), "ftp://other/");
}

}  // namespace
