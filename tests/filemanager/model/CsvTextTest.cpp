#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filemanager/model/CsvText.h"
#include "platform/ReferencePython.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

ProcessTemporaryFolder gCsvFolder("quorl-csv-");

std::string TempFile(const std::string& content) {
  std::string pattern = gCsvFolder.Path() + "/csv-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    if (!content.empty()) (void)!write(fd, content.data(), content.size());
    close(fd);
  }
  return pattern;
}

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CsvText, ReadsFieldsAndNumbers) {
  const std::string path = TempFile(
      "name,count,weight\r\n"
      "\"a,b\",12, 1.5\r\n"
      "  plain field ,7,0.25\n"
      "\"say \"\"hi\"\"\",\"back\\\"slash\"\r\n");
  CsvText csv(path.c_str(), false);
  ASSERT_EQ(csv.Status(), kOk);
  EXPECT_STREQ(csv.HeaderLine().Text(), "name,count,weight");

  EXPECT_STREQ(csv.ReadField().Text(), "a,b");
  EXPECT_EQ(csv.ReadInt(), 12);
  EXPECT_FLOAT_EQ(csv.ReadFloat(), 1.5f);
  ASSERT_TRUE(csv.NextLine());
  EXPECT_STREQ(csv.ReadField().Text(), "plain field ");  // trailing blanks kept
  EXPECT_EQ(csv.ReadInt(), 7);
  EXPECT_FLOAT_EQ(csv.ReadFloat(), 0.25f);
  ASSERT_TRUE(csv.NextLine());
  EXPECT_STREQ(csv.ReadField().Text(), "say \"\"hi\"\"");  // doubled quotes stay doubled
  EXPECT_STREQ(csv.ReadField().Text(), "back\\\"slash");
  EXPECT_FALSE(csv.NextLine());
  EXPECT_STREQ(csv.ReadLine().Text(), "");
}

TEST(CsvText, LinesMayBeginWithAnyLetter) {
  // Bytes of 0x80 and up are letters of other scripts, not control bytes.
  const std::string path =
      TempFile("Name\n\xc3\x89t\xc3\xa9,1\n\xe6\x97\xa5\xe6\x9c\xac,2\nend,3\n");
  CsvText csv(path.c_str(), false);
  ASSERT_EQ(csv.Status(), kOk);
  EXPECT_STREQ(csv.ReadField().Text(), "\xc3\x89t\xc3\xa9");
  EXPECT_EQ(csv.ReadInt(), 1);
  ASSERT_TRUE(csv.NextLine());
  EXPECT_STREQ(csv.ReadLine().Text(), "\xe6\x97\xa5\xe6\x9c\xac,2");
  EXPECT_STREQ(csv.ReadLine().Text(), "end,3");
  EXPECT_FALSE(csv.NextLine());
}

TEST(CsvText, EmptyAndMissingFiles) {
  const std::string empty = TempFile("");
  CsvText a(empty.c_str(), false);
  EXPECT_EQ(a.Status(), kError);
  EXPECT_STREQ(a.HeaderLine().Text(), "");
  CsvText b((gCsvFolder.Path() + "/no-such-file").c_str(), false);
  EXPECT_NE(b.Status(), kOk);
  EXPECT_STREQ(b.ReadLine().Text(), "");
  EXPECT_FALSE(b.NextLine());
}

TEST(CsvText, WriteAndReadBack) {
  const std::string path = TempFile("old content");
  {
    CsvText csv(path.c_str(), true);
    csv.WriteLine("title,x,y");
    csv.WriteChar('Z');
    csv.WriteFloat(1.5f);
    csv.WriteQuoted("a,b");
    csv.EndLine();
    csv.WriteChar('\xc3');  // a byte of a non-ASCII letter is written as it is
    csv.WriteFloat(-0.125f);
    csv.WriteQuoted(
        "\xc3\x9c"
        "ber \"\"q\"\"");
    csv.EndLine();
  }
  EXPECT_EQ(ReadBack(path),
            "title,x,y\r\nZ,1.500000,\"a,b\"\r\n\xc3,-0.125000,\"\xc3\x9c"
            "ber \"\"q\"\"\"\r\n");

  CsvText csv(path.c_str(), false);
  EXPECT_STREQ(csv.HeaderLine().Text(), "title,x,y");
  EXPECT_STREQ(csv.ReadField().Text(), "Z");
  EXPECT_FLOAT_EQ(csv.ReadFloat(), 1.5f);
  EXPECT_STREQ(csv.ReadField().Text(), "a,b");
  ASSERT_TRUE(csv.NextLine());
  EXPECT_STREQ(csv.ReadField().Text(), "\xc3");
  EXPECT_FLOAT_EQ(csv.ReadFloat(), -0.125f);
  EXPECT_STREQ(csv.ReadField().Text(),
               "\xc3\x9c"
               "ber \"\"q\"\"");
  EXPECT_FALSE(csv.NextLine());

  // Saving into a folder that does not exist fails and says so.
  CsvText bad((gCsvFolder.Path() + "/no-such-folder/x.csv").c_str(), true);
  bad.WriteLine("x");
  EXPECT_NE(bad.Save(), kOk);
}

// Python's csv module as the reference for texts without leading blanks,
// doubled quotes or backslashes (which this reader keeps as written): each
// text's rows after the first, one output line per text, rows split by ";",
// fields by ",", every field in hex.
const char kCsvScript[] = R"(
import csv, io, sys
for a in sys.argv[1:]:
    rows = [r for r in csv.reader(io.StringIO(a, newline=''))][1:]
    print(';'.join(','.join(f.encode('utf-8', 'surrogateescape').hex() for f in r)
                   for r in rows if r))
)";

std::vector<std::vector<std::string>> DecodeRows(const std::string& line) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream row_stream(line);
  for (std::string row; std::getline(row_stream, row, ';');) {
    rows.emplace_back();
    std::istringstream field_stream(row + ",");
    for (std::string hex; std::getline(field_stream, hex, ',');) {
      std::string field;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        field += char(std::stoi(hex.substr(i, 2), nullptr, 16));
      rows.back().push_back(field);
    }
  }
  return rows;
}

TEST(CsvText, AgreesWithPythonCsv) {
  const std::vector<std::string> texts = {
      "h\nx\ty,z\r\nnext,1\n",
      "h\r\na,b\tc\t,d\r\n",
      "h\n\"q\tx\",2\n",
      "h\na\x01"
      "b,c\x1f\n\x1ez,\x0b\x0c\n",
      "h\r\r\na,b\r\rc,d\n",
      "h\n\"multi\nline\",x\ny,z",
      "h\na,,b\n,\n",
      "h\nlast,1",
      "h\n\xc3\x89t\xc3\xa9\t1,\xe6\x97\xa5\n",
  };
  const reference_python::Run python = reference_python::RunScript(kCsvScript, texts);
  ASSERT_TRUE(python.ok) << python.output;
  ASSERT_EQ(python.lines.size(), texts.size()) << python.output;
  for (size_t i = 0; i < texts.size(); i++) {
    const std::string& text = texts[i];
    const std::string& line = python.lines[i];
    const auto rows = DecodeRows(line);
    ASSERT_FALSE(rows.empty()) << text;
    const std::string path = TempFile(text);
    CsvText csv(path.c_str(), false);
    ASSERT_EQ(csv.Status(), kOk) << text;
    EXPECT_STREQ(csv.HeaderLine().Text(), "h") << text;
    for (size_t r = 0; r < rows.size(); r++) {
      for (const std::string& field : rows[r])
        EXPECT_EQ(std::string(csv.ReadField().Text()), field) << text << " row " << r;
      EXPECT_EQ(csv.NextLine(), r + 1 < rows.size()) << text << " row " << r;
    }
    unlink(path.c_str());
  }
}

// Rows as Python's csv writer puts them, with backslashes beside quotes,
// commas and line breaks: the writer's first output line is the file in
// hex, the second its rows as DecodeRows reads them. No field begins with
// a blank, which the reader passes over.
const char kCsvWriterScript[] = R"(
import csv, io, itertools
fields = ['\\', 'a\\', '\\"', '"\\', 'x,\\', '\\,', '"', 'a"b\\', '\\\\', 'q\\"q',
          'p,q', '', 'plain', 'two\nlines', 'c\\\nd', '\\""']
rows = [[a, b, '1'] for a, b in itertools.product(fields, repeat=2)]
out = io.StringIO(newline='')
w = csv.writer(out)
w.writerow(['h'])
w.writerows(rows)
print(out.getvalue().encode().hex())
print(';'.join(','.join(f.encode().hex() for f in r) for r in rows))
)";

TEST(CsvText, RowsWrittenByPythonCsvComeBackWhole) {
  const reference_python::Run python = reference_python::RunScript(kCsvWriterScript, {});
  ASSERT_TRUE(python.ok) << python.output;
  ASSERT_EQ(python.lines.size(), 2u) << python.output;
  std::string text;
  for (size_t i = 0; i + 1 < python.lines[0].size(); i += 2)
    text += char(std::stoi(python.lines[0].substr(i, 2), nullptr, 16));
  const auto rows = DecodeRows(python.lines[1]);
  ASSERT_GT(rows.size(), 100u);
  const std::string path = TempFile(text);
  CsvText csv(path.c_str(), false);
  ASSERT_EQ(csv.Status(), kOk);
  for (size_t r = 0; r < rows.size(); r++) {
    for (const std::string& field : rows[r]) {
      // Doubled quotes stay doubled in what the reader returns.
      std::string read = csv.ReadField().Text();
      for (size_t at = 0; (at = read.find("\"\"", at)) != std::string::npos; at++)
        read.erase(at, 1);
      ASSERT_EQ(read, field) << "row " << r;
    }
    ASSERT_EQ(csv.NextLine(), r + 1 < rows.size()) << "row " << r;
  }
  unlink(path.c_str());
}

// The line a field ending in a backslash closes is its own: the next row
// stays a row, and an escaped quote still escapes where the field closes
// later on the line.
TEST(CsvText, BackslashBeforeAClosingQuote) {
  const std::string path = TempFile(
      "h\n"
      "\"\\\",1,2\n"
      "\"say \\\"hi\\\"\",3\n"
      "\"a\\\"\"\",4\n"
      "next,5\n");
  CsvText csv(path.c_str(), false);
  ASSERT_EQ(csv.Status(), kOk);
  EXPECT_STREQ(csv.ReadField().Text(), "\\");
  EXPECT_EQ(csv.ReadInt(), 1);
  EXPECT_EQ(csv.ReadInt(), 2);
  ASSERT_TRUE(csv.NextLine());
  EXPECT_STREQ(csv.ReadField().Text(), "say \\\"hi\\\"");
  EXPECT_EQ(csv.ReadInt(), 3);
  ASSERT_TRUE(csv.NextLine());
  EXPECT_STREQ(csv.ReadField().Text(), "a\\\"\"");  // Python's a\"
  EXPECT_EQ(csv.ReadInt(), 4);
  ASSERT_TRUE(csv.NextLine());
  EXPECT_STREQ(csv.ReadField().Text(), "next");
  EXPECT_EQ(csv.ReadInt(), 5);
  EXPECT_FALSE(csv.NextLine());
}

}  // namespace
