#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "framework/network/PUrl.h"
#include "platform/ReferencePython.h"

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
      // Query and fragment are not path segments; the fragment is not sent.
      {"http://u@h:81/a/b?x=/y@z#f/g", "http", "u", "", "h", "81", 81, "/a/b?x=/y@z", "a", "b",
       "(null)"},
      {"http://h?q=/1", "http", "", "", "h", "", 80, "/?q=/1", "(null)", "(null)", "(null)"},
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
      // The whole scheme counts, not its first letters.
      {"httpx://h/", false, false, false, 3888},
      {"ftpx://h/", false, false, false, 3888},
      {"filer://h/", false, false, false, 3888},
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

// Python's own URL splitter as the reference: the parts of each URL as
// one tab-separated line.
const char kSplitScript[] = R"(
import sys, urllib.parse as u
for a in sys.argv[1:]:
    s = u.urlsplit(a)
    try:
        port = '' if s.port is None else str(s.port)
    except ValueError:
        port = 'bad'
    path = (s.path or '/') + ('?' + s.query if s.query else '')
    print('\t'.join([s.scheme, s.username or '', s.password or '', s.hostname or '', port, path]))
)";

std::string Lower(std::string text) {
  for (char& c : text) c = char(tolower(uint8_t(c)));
  return text;
}

TEST(PUrl, AgreesWithPythonSplitter) {
  const std::vector<std::string> urls = {
      "http://127.0.0.1:8080/go?to=x@127.0.0.2:9090/ok",
      "http://example.com:8080/p@q",
      "http://host?q=1",
      "http://host#frag",
      "http://host/p#frag@evil:1",
      "http://host/p?a=b#f",
      "http://host?x=@y",
      "http://host#@y",
      "http://host/a:b@c",
      "http://h/?a=/b/c",
      "http://h:8080?q=1",
      "http://h:8080#x",
      "http://u@h:8080?x@y",
      "http://user:pw@host:81/p",
      "http://user@host/p",
      "http://user:@host/",
      "http://:pw@host/",
      "http://a@b@c/x",
      "http://u:p:q@h/",
      "http://u%40x:p@h/",
      "http://host:65535/",
      "http://host:65536/",
      "http://host:65616/",
      "http://host:99999999999999999999/",
      "http://host:80abc/",
      "http://host:-1/",
      "http://h:65535x/",
      "ftp://h:21x/",
      "http://host:/",
      "http://host:0/",
      "http://host:080/",
      "ftp://u:secret@server:2121/pub/readme.txt",
      "ftp://server/a/b/c",
      "ftp://anonymous@h/dir;type=i",
      "HTTP://Example.ORG/A",
      "httpx://host/",
      "https://host/",
      "http://host",
      "http:///path",
      "http://h/p?q#",
      "http://h/%40x",
      "http://h/a//b",
      "file:///tmp/x",
      "gopher://h:70/1",
  };
  const reference_python::Run python = reference_python::RunScript(kSplitScript, urls);
  ASSERT_TRUE(python.ok) << python.output;
  ASSERT_EQ(python.lines.size(), urls.size()) << python.output;
  for (size_t i = 0; i < urls.size(); i++) {
    const std::string& text = urls[i];
    const std::string& line = python.lines[i];
    std::vector<std::string> want;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) want.push_back(field);
    want.resize(6);

    PUrl url(text.c_str());
    EXPECT_EQ(Lower(url.Scheme()), want[0]) << text;
    EXPECT_EQ(std::string(url.User()), want[1]) << text;
    EXPECT_EQ(std::string(url.Password()), want[2]) << text;
    EXPECT_EQ(Lower(url.Host()), want[3]) << text;
    std::string port;
    if (url.PortText()[0] != 0)
      port = url.Port() == PUrl::kBadPort ? "bad" : std::to_string(url.Port());
    EXPECT_EQ(port, want[4]) << text;
    EXPECT_EQ(std::string(url.Path()), want[5]) << text;
  }
}

}  // namespace
