#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "framework/app/PClock.h"
#include "framework/network/PFtpClient.h"

namespace {

using network_testing::Exists;
using network_testing::ReadFileText;
using network_testing::ScriptedServer;
using network_testing::SendText;
using network_testing::TempFolder;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i++) bytes[i] = char((i * 31) ^ (i >> 8));
  return bytes;
}

// The server side of one control connection: reads commands (logging
// them) and answers with scripted replies; opens data connections on
// 127.0.0.1 for PASV and connects back for PORT.
class FtpServerSide {
 public:
  FtpServerSide(PSocket& control, std::vector<std::string>& log) : c_(control), log_(log) {}

  std::string Command() {
    std::string line;
    char ch;
    while (c_.Receive(&ch, 1) == 1 && ch != '\n')
      if (ch != '\r') line += ch;
    log_.push_back(line);
    return line;
  }
  void Reply(const std::string& text) { SendText(c_, text); }

  // Answers PASV with a foreign address and this machine's data port.
  void Passive() {
    listener_ = std::make_unique<PSocket>();
    listener_->Bind(PNetAddress("127.0.0.1", 0));
    listener_->Listen(1);
    const uint16_t port = listener_->LocalAddress().Port();
    Reply("227 Entering Passive Mode (10,9,8,7," + std::to_string(port >> 8) + "," +
          std::to_string(port & 0xff) + ")\r\n");
  }
  // Connects to the address of a "PORT a,b,c,d,p1,p2" command.
  void Active(const std::string& command) {
    int a, b, c, d, p1, p2;
    if (sscanf(command.c_str(), "PORT %d,%d,%d,%d,%d,%d", &a, &b, &c, &d, &p1, &p2) != 6) return;
    const std::string host = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) +
                             "." + std::to_string(d);
    connect_to_ = PNetAddress(host.c_str(), uint16_t(p1 * 256 + p2));
    Reply("200 PORT ok\r\n");
  }
  std::unique_ptr<PSocket> Data() {
    std::unique_ptr<PSocket> data;
    if (listener_) {
      data.reset(listener_->Accept(10000));
      listener_.reset();
    } else {
      data = std::make_unique<PSocket>();
      if (data->Connect(connect_to_) != kOk) data.reset();
    }
    if (data) data->SetReceiveTimeout(10000);
    return data;
  }

  void Greet() {
    Reply("220 test server\r\n");
    Command();  // USER
    Reply("331 Password required\r\n");
    Command();  // PASS
    Reply("230-Welcome\r\n230-second line\r\n230 Logged in\r\n");
  }

 private:
  PSocket& c_;
  std::vector<std::string>& log_;
  std::unique_ptr<PSocket> listener_;
  PNetAddress connect_to_;
};

PFtpClient* NewClient() {
  auto* client = new PFtpClient;
  client->SetPauses(0, 0);
  client->SetTimeout(10000);
  return client;
}

TEST(PFtpClient, ScriptedSession) {
  const TempFolder scratch;
  const std::string& folder = scratch.Path();
  const std::string payload = Pattern(1234);
  const std::string upload(20000, 'u');
  { std::ofstream(folder + "/up.bin", std::ios::binary) << upload; }
  std::vector<std::string> log;
  std::string stored;
  {
    ScriptedServer server([&](PSocket& control) {
      FtpServerSide ftp(control, log);
      ftp.Greet();
      ftp.Command();  // STAT
      ftp.Reply("211-Status\r\n connected\r\n211 End\r\n");
      // Passive download with a size in the reply.
      ftp.Command();  // TYPE I
      ftp.Reply("200 Type set\r\n");
      ftp.Command();  // PASV
      ftp.Passive();
      ftp.Command();  // RETR
      ftp.Reply("150 Opening BINARY mode data connection for f.bin (1234 bytes)\r\n");
      if (auto data = ftp.Data()) SendText(*data, payload);
      ftp.Reply("226 Transfer complete\r\n");
      // Upload, cancelled by the progress callback after the first block.
      ftp.Command();  // TYPE I
      ftp.Reply("200 Type set\r\n");
      ftp.Command();  // PASV
      ftp.Passive();
      ftp.Command();  // STOR
      ftp.Reply("150 Ok to send data\r\n");
      if (auto data = ftp.Data()) {
        char chunk[4096];
        for (int32_t n; (n = data->ReceiveSome(chunk, sizeof chunk)) > 0;)
          stored.append(chunk, size_t(n));
      }
      ftp.Reply("226 Transfer complete\r\n");
      ftp.Command();  // DELE
      ftp.Reply("250 Deleted\r\n");
      ftp.Command();  // MKD
      ftp.Reply("257 Created\r\n");
      ftp.Command();  // PWD
      ftp.Reply("257 \"/home/u\" is the current directory\r\n");
      ftp.Command();  // the client closes: an empty line ends the log
    });

    std::unique_ptr<PFtpClient> client(NewClient());
    client->SetPassive(true);
    ASSERT_EQ(client->Login("127.0.0.1", "u", "p", server.Port()), kOk);
    EXPECT_TRUE(client->Flags() & PFtpClient::kLoggedIn);

    PString text;
    int32_t code = 0, cls = 0;
    ASSERT_TRUE(client->SendCommand("STAT"));
    ASSERT_TRUE(client->ReadReply(&text, &code, &cls));
    EXPECT_EQ(code, 211);
    EXPECT_EQ(cls, 2);
    EXPECT_STREQ(text.Text(), "211-Status\n connected\n211 End\n");

    EXPECT_EQ(client->Download("f.bin", (folder + "/f.bin").c_str(), true), kOk);
    EXPECT_EQ(ReadFileText(folder + "/f.bin"), payload);

    client->SetProgressCallback([](int64_t, int64_t) { return true; });
    EXPECT_EQ(client->Upload("/up.bin", (folder + "/up.bin").c_str(), true),
              PFtpClient::kTransferCancelled);
    client->SetProgressCallback(nullptr);

    // A name with a line break never reaches the server.
    EXPECT_EQ(client->Delete("x\r\nDELE important"), kError);
    EXPECT_EQ(client->Rename("a\n", "b"), kError);
    EXPECT_EQ(client->Download("a\r\nRMD /", (folder + "/x").c_str(), true), kError);
    EXPECT_FALSE(Exists(folder + "/x"));

    EXPECT_EQ(client->MakeDirectory(""), kOk);
    PString current;
    EXPECT_EQ(client->CurrentDirectory(current), kOk);
    EXPECT_STREQ(current.Text(), "/home/u");
  }
  const std::vector<std::string> expected = {
      "USER u", "PASS p",      "STAT",        "TYPE I", "PASV", "RETR f.bin", "TYPE I",
      "PASV",   "STOR up.bin", "DELE up.bin", "MKD /",  "PWD",  "",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(stored, std::string(8192, 'u'));  // one block went before the cancel
}

TEST(PFtpClient, DownloadsWithoutASizeReadToTheEnd) {
  const TempFolder scratch;
  const std::string& folder = scratch.Path();
  const std::string payload = Pattern(1200000);  // more than a million bytes
  std::vector<std::string> log;
  {
    ScriptedServer server([&](PSocket& control) {
      FtpServerSide ftp(control, log);
      ftp.Greet();
      ftp.Command();  // TYPE I
      ftp.Reply("200 Type set\r\n");
      ftp.Active(ftp.Command());  // PORT
      ftp.Command();              // RETR
      ftp.Reply("150 Opening data connection\r\n");
      if (auto data = ftp.Data()) SendText(*data, payload);
      ftp.Reply("226 Transfer complete\r\n");
      ftp.Command();
    });
    std::unique_ptr<PFtpClient> client(NewClient());
    ASSERT_EQ(client->Login("127.0.0.1", "u", "p", server.Port()), kOk);
    EXPECT_EQ(client->Download("big.bin", (folder + "/big.bin").c_str(), true), kOk);
  }
  EXPECT_EQ(ReadFileText(folder + "/big.bin"), payload);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[3].rfind("PORT 127,0,0,1,", 0), 0u) << log[3];
}

TEST(PFtpClient, FailuresAndLostConnections) {
  const TempFolder scratch;
  const std::string& folder = scratch.Path();
  std::vector<std::string> log;
  {
    // The data connection is refused, then a download is cut short, then
    // the server hangs up.
    ScriptedServer server([&](PSocket& control) {
      FtpServerSide ftp(control, log);
      ftp.Greet();
      ftp.Command();  // TYPE I
      ftp.Reply("200 Type set\r\n");
      ftp.Command();  // PASV
      PSocket closed;
      closed.Bind(PNetAddress("127.0.0.1", 0));
      const uint16_t port = closed.LocalAddress().Port();
      closed.Close();  // nobody listens at that port
      ftp.Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
                std::to_string(port & 0xff) + ")\r\n");
      ftp.Command();  // TYPE I
      ftp.Reply("200 Type set\r\n");
      ftp.Command();  // PASV
      ftp.Passive();
      ftp.Command();  // RETR
      ftp.Reply("150 Opening data connection for cut.bin (5000 bytes)\r\n");
      if (auto data = ftp.Data()) SendText(*data, std::string(100, 'c'));
      ftp.Reply("226 Transfer complete\r\n");
      ftp.Command();  // NOOP
      ftp.Reply("421 Closing\r\n");
    });
    std::unique_ptr<PFtpClient> client(NewClient());
    client->SetPassive(true);
    ASSERT_EQ(client->Login("127.0.0.1", "u", "p", server.Port()), kOk);
    EXPECT_EQ(client->Download("a.bin", (folder + "/a.bin").c_str(), true), kError);
    EXPECT_FALSE(Exists(folder + "/a.bin"));
    EXPECT_EQ(client->Download("cut.bin", (folder + "/cut.bin").c_str(), true), kError);
    EXPECT_FALSE(Exists(folder + "/cut.bin"));
    EXPECT_FALSE(Exists(folder + "/cut.bin.part"));
    EXPECT_EQ(client->Noop(), kError);
    EXPECT_FALSE(client->Flags() & PFtpClient::kLoggedIn);
    EXPECT_FALSE(client->SendCommand("NOOP"));  // the control connection is gone
  }

  // Login outcomes.
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    status_t result;
  };
  const Case cases[] = {
      {"refused greeting", {"530 Go away\r\n"}, PFtpClient::kNotConnected},
      {"wrong password", {"220 hi\r\n", "331 pw\r\n", "530 No\r\n"}, PFtpClient::kLoginRefused},
      {"anonymous", {"220 hi\r\n", "230 Welcome\r\n"}, kOk},
      {"unknown user", {"220 hi\r\n", "530 No\r\n"}, PFtpClient::kNotConnected},
      {"silent after USER", {"220 hi\r\n"}, PFtpClient::kNoUserReply},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ignored;
    ScriptedServer server([&](PSocket& control) {
      FtpServerSide ftp(control, ignored);
      for (size_t i = 0; i < c.replies.size(); i++) {
        if (i > 0) ftp.Command();
        ftp.Reply(c.replies[i]);
      }
      if (c.replies.size() == 1 && c.result == PFtpClient::kNoUserReply) ftp.Command();
    });
    std::unique_ptr<PFtpClient> client(NewClient());
    EXPECT_EQ(client->Login("127.0.0.1", "u", "p", server.Port()), c.result) << c.name;
  }
  std::unique_ptr<PFtpClient> client(NewClient());
  EXPECT_EQ(client->Login("127.0.0.1", "u\r\nDELE x", "p", 21), kError);
}

// A clock that moves on by its step at every reading: for the client, time
// passes as fast as it looks, so a slow server needs no sleeping.
class TickingClock : public PVirtualClock {
 public:
  explicit TickingClock(int64_t step) : step_(step) {}
  int64_t Monotonic() override {
    Advance(step_);
    return PVirtualClock::Monotonic();
  }

 private:
  const int64_t step_;
};

// A greeting that never ends ("220 " and then bytes without a line break,
// plain or inside a Telnet subnegotiation) does not hold Login: a slow one
// is cut at the client's timeout for the whole reply, an endless one at the
// reply's byte budget. Either way the client gives up before it has read all
// the server sent (its close then resets the connection), rather than
// reading on or waiting for more.
TEST(PFtpClient, AGreetingThatNeverEndsIsCutOff) {
  struct Case {
    const char* name;
    std::string start;
    char filler;
    int chunks;       // of 64 KiB
    int64_t tick_us;  // the time one reading of the clock takes; 0: the real clock
  };
  const Case cases[] = {
      // Less than the reply's byte budget, slower than its timeout.
      {"slow", "220 ", 'x', 3, 20000},
      {"slow subnegotiation", "220 \xff\xfa\x18", 'y', 3, 20000},
      // Far more than the budget, and than the socket buffers hold.
      {"endless", "220 ", 'A', 4096, 0},
      {"endless subnegotiation", "220 \xff\xfa\x18", 'B', 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TickingClock> ticking;
    std::unique_ptr<PScopedClock> installed;
    if (c.tick_us > 0) {
      ticking = std::make_unique<TickingClock>(c.tick_us);
      installed = std::make_unique<PScopedClock>(ticking.get());
    }
    bool gave_up = false;
    {
      ScriptedServer server([&](PSocket& control) {
        SendText(control, c.start);
        const std::string chunk(65536, c.filler);
        for (int i = 0; i < c.chunks; i++) {
          if (control.Send(chunk.data(), int32_t(chunk.size())) != int32_t(chunk.size())) {
            gave_up = true;
            return;
          }
        }
        // All sent: a client that read it all closes in order (end of
        // stream), one that gave up before resets the connection.
        char byte = 0;
        gave_up = control.ReceiveSome(&byte, 1) < 0 && control.LastError() != 0;
      });
      std::unique_ptr<PFtpClient> client(NewClient());
      client->SetTimeout(c.tick_us > 0 ? 1000 : 600000);
      EXPECT_NE(client->Login("127.0.0.1", "u", "p", server.Port()), kOk);
      EXPECT_FALSE(client->Flags() & PFtpClient::kLoggedIn);
      client.reset();  // closes the connection
    }  // the server's script has ended, one way or the other
    EXPECT_TRUE(gave_up);
  }
}

// Bytes above 0x7f are name bytes, whatever they are; only 0xFF starts a
// Telnet command, and a doubled 0xFF is one data byte.
TEST(PFtpClient, RepliesKeepEveryNameByte) {
  std::vector<std::string> log;
  ScriptedServer server([&](PSocket& control) {
    FtpServerSide ftp(control, log);
    ftp.Greet();
    ftp.Command();  // CWD
    ftp.Reply("250 CWD ok: \xEC\xB2\xAD\r\n");
    ftp.Command();  // PWD
    // IAC NOP, IAC DO option 1, a subnegotiation, then an escaped 0xFF.
    ftp.Reply(
        "257 \"/\xFF\xF1\xEC\xFF\xFD\x01\xB2\xFF\xFA\x18\x01\xFF\xF0\xAD\xFF\xFF\" is cwd\r\n");
    ftp.Command();  // NOOP
    ftp.Reply("200-first \xEC\r\n200 ok\r\n");
    ftp.Command();  // PWD
    ftp.Reply("257 \"/x\"\r\n");
  });
  std::unique_ptr<PFtpClient> client(NewClient());
  ASSERT_EQ(client->Login("127.0.0.1", "u", "p", server.Port()), kOk);
  EXPECT_EQ(client->ChangeDirectory("/\xEC\xB2\xAD"), kOk);
  PString name;
  ASSERT_EQ(client->CurrentDirectory(name), kOk);
  EXPECT_STREQ(name.Text(), "/\xEC\xB2\xAD\xFF");
  EXPECT_EQ(client->Noop(), kOk);
  // Each command still reads its own reply.
  ASSERT_EQ(client->CurrentDirectory(name), kOk);
  EXPECT_STREQ(name.Text(), "/x");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[2], "CWD /\xEC\xB2\xAD");
}

// A listing the server refuses after sending part of it, or a failed name
// list, hands back nothing of it; a good one comes back whole.
TEST(PFtpClient, ARefusedListingLeavesNothing) {
  std::vector<std::string> log;
  ScriptedServer server([&](PSocket& control) {
    FtpServerSide ftp(control, log);
    ftp.Greet();
    for (const char* final_reply : {"451 Aborted: local error\r\n", "550 No such file\r\n",
                                    "226 Transfer complete\r\n"}) {
      ftp.Command();  // TYPE A
      ftp.Reply("200 Type set\r\n");
      ftp.Command();  // PASV
      ftp.Passive();
      ftp.Command();  // LIST or NLST
      ftp.Reply("150 Here it comes\r\n");
      if (auto data = ftp.Data()) SendText(*data, "one\r\ntwo\r\nthr");
      ftp.Reply(final_reply);
    }
  });
  std::unique_ptr<PFtpClient> client(NewClient());
  client->SetPassive(true);
  ASSERT_EQ(client->Login("127.0.0.1", "u", "p", server.Port()), kOk);
  PString listing("left from before");
  EXPECT_EQ(client->List("/", listing), kError);
  EXPECT_STREQ(listing.Text(), "");
  PStringList names;
  EXPECT_EQ(client->NameList("/", names), kError);
  EXPECT_EQ(names.CountItems(), 0);
  EXPECT_EQ(client->NameList("/", names), kOk);
  ASSERT_EQ(names.CountItems(), 3);
  EXPECT_STREQ(names.ItemAt(2)->Text(), "thr");
}

TEST(PFtpClient, BadPortsAreRefused) {
  // 65557 folded into 16 bits is 21: where the test may listen there (as
  // root), a folded port would reach this silent listener.
  PSocket port21;
  port21.SetReuseAddress(true);
  if (port21.Bind(PNetAddress("127.0.0.1", 21)) == kOk) port21.Listen(4);
  std::unique_ptr<PFtpClient> client(NewClient());
  for (int32_t port : {65557, 65536, 0, -1})
    EXPECT_EQ(client->Login("127.0.0.1", "u", "p", port), kError) << port;
  const TempFolder scratch;
  const std::string& folder = scratch.Path();
  for (const char* url :
       {"ftp://127.0.0.1:65557/f", "ftp://127.0.0.1:21x/f", "ftp://127.0.0.1:-1/f"})
    EXPECT_EQ(client->DownloadUrl(PUrl(url), (folder + "/f").c_str(), "u", "p"), kError) << url;
  EXPECT_FALSE(Exists(folder + "/f"));
}

}  // namespace
