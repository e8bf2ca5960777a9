#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "LoopbackServer.h"
#include "framework/network/PHttpClient.h"
#include "platform/Socket.h"

namespace {

using network_testing::Exists;
using network_testing::HoldOpen;
using network_testing::PythonHttpServer;
using network_testing::ReadFileText;
using network_testing::ReadRequest;
using network_testing::ScriptedServer;
using network_testing::SendText;
using network_testing::TempFolder;

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a server can be asked for it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Position() serves as the count of bytes received, so a body with zero bytes in it is copied
// whole.
std::string Body(const PBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Position()));
}

TEST(PHttpClient, GetFromTheLocalServer) {
  const TempFolder scratch;
  const std::string& folder = scratch.Path();
  WriteFile(folder + "/version.txt", "Version 1.2.3\n");
  std::string binary(3000, '\0');
  // 7 is odd, so i * 7 runs through all 256 byte values every 256 steps: 3000 bytes hold zeros,
  // line breaks and high bytes, and a copy that treated the body as text would differ.
  for (size_t i = 0; i < binary.size(); i++) binary[i] = char(i * 7);
  WriteFile(folder + "/data.bin", binary);
  PythonHttpServer server(folder);
  // The port stays 0 when the socket could not be set up or the fork failed.
  ASSERT_NE(server.Port(), 0);

  // The server may still be starting on a loaded machine: the clients wait
  // for its answers without a deadline of their own.
  PHttpClient client;
  client.SetReceiveTimeout(-1);
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  PBuffer body;
  ASSERT_EQ(client.Get("/version.txt", body), kOk);
  EXPECT_EQ(client.StatusCode(), 200);
  // The version is the major number times ten plus the minor: HTTP/1.0 gives 10, HTTP/1.1 gives
  // 11.
  EXPECT_EQ(client.ProtocolVersion(), 10);
  EXPECT_EQ(client.ContentLength(), 14);
  EXPECT_STREQ(client.ContentType(), "text/plain");
  EXPECT_EQ(Body(body), "Version 1.2.3\n");
  EXPECT_EQ(body.Data()[body.Position()], 0);  // a 0 after the text

  // An error page is a body like any other.
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  // Every request gets a Connect of its own: the client asks for "Connection: close", and this
  // server speaks HTTP/1.0 and closes after its answer.
  ASSERT_EQ(client.Get("/missing.txt", body), kOk);
  EXPECT_EQ(client.StatusCode(), 404);

  // Files: only a 2xx body lands, byte for byte.
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  EXPECT_EQ(client.GetToFile("/data.bin", (folder + "/copy.bin").c_str()), kOk);
  EXPECT_EQ(ReadFileText(folder + "/copy.bin"), binary);
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  // The same 404 that Get reports as kOk is an error here, since an error page must not end up
  // under the name of the wanted file. The check for ".part" below covers a partial download left
  // behind.
  EXPECT_EQ(client.GetToFile("/missing.txt", (folder + "/missing.txt").c_str()), kError);
  EXPECT_FALSE(Exists(folder + "/missing.txt"));
  EXPECT_FALSE(Exists(folder + "/missing.txt.part"));

  struct Progress {
    int calls = 0;
    int64_t last = 0;
    bool stop = false;
  } progress;
  // The lambda captures nothing; its state travels through the user pointer. Returning true goes
  // on and false cancels, the reverse of the PFtpClient callback, where true cancels.
  auto report = [](void* user, int64_t so_far, int64_t total) {
    auto* p = static_cast<Progress*>(user);
    p->calls++;
    p->last = so_far;
    EXPECT_EQ(total, 3000);
    return !p->stop;
  };
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  EXPECT_EQ(
      client.GetToFileWithProgress("/data.bin", (folder + "/p.bin").c_str(), report, &progress),
      kOk);
  // How many calls there are depends on how the bytes arrive, so only a lower bound is checked;
  // the last call must report the full size.
  EXPECT_GE(progress.calls, 2);
  EXPECT_EQ(progress.last, 3000);
  // The callback reads this same object through its pointer, so the next download is cancelled at
  // its first report.
  progress.stop = true;
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  EXPECT_EQ(
      client.GetToFileWithProgress("/data.bin", (folder + "/q.bin").c_str(), report, &progress),
      kCancelled);
  EXPECT_FALSE(Exists(folder + "/q.bin"));

  PHttpClient by_url;
  by_url.SetReceiveTimeout(-1);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/version.txt";
  EXPECT_EQ(by_url.GetUrl(PUrl(url.c_str()), body), kOk);
  EXPECT_EQ(Body(body), "Version 1.2.3\n");
  // The port is that of the running plain server: a client that ignored the scheme would fetch the
  // file and return kOk.
  const std::string secure = "https://127.0.0.1:" + std::to_string(server.Port()) + "/version.txt";
  EXPECT_EQ(by_url.GetUrl(PUrl(secure.c_str()), body), kError);
}

// A canned response from the scripted server; the connection is then held
// open (idle) unless the case closes it.
struct Canned {
  const char* name;
  std::string response;
  bool close_after;  // ends the sending side after the response
  // What Get returns. An error status such as 404 still goes with kOk when its body arrived whole.
  status_t status;
  int32_t code;
  // 0 for a status line that is not HTTP, -1 when no final status line came.
  int32_t version;
  // Compared only when status is kOk.
  std::string body;
};

// Plays one canned response and checks what Get makes of it. A failed ASSERT leaves only this
// function, so the remaining cases of the caller still run.
void RunCanned(const Canned& c) {
  std::string request;
  ScriptedServer server([&](PSocket& s) {
    request = ReadRequest(s);
    SendText(s, c.response);
    // Only the sending half is closed: the client sees the end of the stream, while the server can
    // still wait in HoldOpen for the client to close.
    if (c.close_after) platform::ShutdownSocketSending(s.Handle());
    HoldOpen(s);
  });
  PHttpClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk) << c.name;
  PBuffer body;
  EXPECT_EQ(client.Get("/v.txt", body), c.status) << c.name;
  EXPECT_EQ(client.StatusCode(), c.code) << c.name;
  EXPECT_EQ(client.ProtocolVersion(), c.version) << c.name;
  if (c.status == kOk) {
    EXPECT_EQ(Body(body), c.body) << c.name;
  }
  // The client goes first, which lets the holding server end.
}

TEST(PHttpClient, ResponsesEndWithoutWaitingForTheServer) {
  // Each case ends its body in another way: by length, by the last chunk, by the end of the
  // stream, or at the header's empty line for 204. In the chunked case the extension ";x=1" is
  // ignored, 5 and 6 bytes join into the 11 of "hello world", and the trailer is no part of the
  // body. Interim 1xx replies are skipped whole, so code and version come from the final one: 103
  // and 100 under HTTP/1.1, then 201 under HTTP/1.0, give 201 and 10.
  const Canned cases[] = {
      {"length, kept alive", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, kOk, 200,
       11, "hello"},
      {"chunked, kept alive",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\n"
       "Trailer: t\r\n\r\n",
       false, kOk, 200, 11, "hello world"},
      {"no length, sending side closed", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nabcde",
       true, kOk, 200, 10, "abcde"},
      {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", false, kOk, 204, 11, ""},
      {"header names in any case", "HTTP/1.1 200 OK\r\ncontent-LENGTH: 12\r\n\r\n0123456789ab",
       false, kOk, 200, 11, "0123456789ab"},
      {"not HTTP", "ICY 200 OK\r\nContent-Length: 2\r\n\r\nok", false, kOk, 400, 0, "ok"},
      {"error page", "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", false, kOk, 404, 10,
       "gone"},
      {"interim 100 before the answer",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, kOk,
       200, 11, "ok"},
      {"early hints and continue before the answer",
       "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
       "HTTP/1.0 201 Created\r\nContent-Length: 3\r\n\r\nnew",
       false, kOk, 201, 10, "new"},
  };
  for (const Canned& c : cases) RunCanned(c);
}

// A server that sends its header one byte a second, each well within the
// receive time-out, is given up on at the request's deadline. The server
// stops by itself once the client hangs up, or after 30 bytes.
TEST(PHttpClient, ATricklingServerMeetsTheDeadline) {
  constexpr int kTrickleBytes = 30;
  ScriptedServer server([](PSocket& connection) {
    ReadRequest(connection);
    // Longer than kTrickleBytes: the first line takes 17 bytes, so 30 bytes end inside
    // "Content-Length". The index stays in range and the client never sees a complete header.
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Slow: yes\r\n\r\n";
    for (int i = 0; i < kTrickleBytes; i++) {
      connection.Send(&header[size_t(i)], 1);
      // This wait is also the pause between bytes. The request has been read already, so the
      // socket turns readable early only when the client closes.
      if (connection.WaitReadable(1000)) break;  // the client closed
    }
  });
  const auto started = std::chrono::steady_clock::now();
  {
    PHttpClient client;
    client.SetReceiveTimeout(3000);
    // A byte comes about every 1000 ms, so the 3000 ms receive time-out never runs out; the
    // deadline for the whole request has to end it, after about two bytes.
    client.SetRequestDeadline(1500);
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
    PBuffer body;
    EXPECT_EQ(client.Get("/slow", body), kError);
    EXPECT_EQ(body.Position(), 0);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Generous for a loaded machine, and still far below the trickle's end.
  EXPECT_LT(seconds, kTrickleBytes / 2.0);
}

TEST(PHttpClient, BadLengthsAreRefused) {
  // 1048577, one byte more than 1 MiB.
  const std::string big = std::to_string((1 << 20) + 1);
  // Code and version are kept from the status line even when the header or body fails afterwards,
  // hence 200 and 11 beside kError. They stay -1 when nothing came, and also after a lone 100,
  // which does not count as an answer.
  const Canned cases[] = {
      {"negative", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", false, kError, 200, 11,
       ""},
      {"oversized", "HTTP/1.1 200 OK\r\nContent-Length: " + big + "\r\n\r\nhello", false, kError,
       200, 11, ""},
      {"not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", false, kError, 200, 11,
       ""},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
       false, kError, 200, 11, ""},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello", true, kError, 200, 11,
       ""},
      {"bad chunk size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false,
       kError, 200, 11, ""},
      {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nhello", false, kError,
       200, 11, ""},
      {"nothing at all", "", true, kError, -1, -1, ""},
      {"cut off inside the header", "HTTP/1.1 200 OK\r\nX-A: b\r\n", true, kError, 200, 11, ""},
      {"cut off after the status line", "HTTP/1.1 200 OK\r\n", true, kError, 200, 11, ""},
      {"only an interim reply", "HTTP/1.1 100 Continue\r\n\r\n", true, kError, -1, -1, ""},
  };
  for (const Canned& c : cases) RunCanned(c);

  // An oversized chunked body is cut off at the limit.
  ScriptedServer server([](PSocket& s) {
    ReadRequest(s);
    SendText(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Chunk sizes are hexadecimal: 10000 is 65536 bytes.
    const std::string chunk = "10000\r\n" + std::string(65536, 'x') + "\r\n";
    // Sixteen chunks make exactly 1 MiB (1048576 bytes); the seventeenth goes over it. No closing
    // zero chunk follows.
    for (int i = 0; i < 17; i++) SendText(s, chunk);
    HoldOpen(s);
  });
  PHttpClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  PBuffer body;
  EXPECT_EQ(client.Get("/", body), kError);
}

TEST(PHttpClient, ACutOffHeaderWritesNoFile) {
  const TempFolder scratch;
  const std::string& folder = scratch.Path();
  ScriptedServer server([](PSocket& s) {
    ReadRequest(s);
    // The header lacks its empty line although the status line already said 200, so the status
    // alone must not be enough to let a file land.
    SendText(s, "HTTP/1.1 200 OK\r\nX-A: b\r\n");
    platform::ShutdownSocketSending(s.Handle());
    HoldOpen(s);
  });
  PHttpClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  EXPECT_EQ(client.GetToFile("/f", (folder + "/f").c_str()), kError);
  EXPECT_FALSE(Exists(folder + "/f"));
  EXPECT_FALSE(Exists(folder + "/f.part"));
}

// A port that cannot be sent as it stands is refused before any
// connection, never replaced by another one.
TEST(PHttpClient, BadPortsAreRefused) {
  // Where the test may listen on port 80 (as root), a port folded into 80
  // would reach it; elsewhere the connection would fail anyway.
  PSocket port80;
  port80.SetReuseAddress(true);
  // Nothing accepts here, and nothing needs to: the kernel completes connections to a listening
  // socket by itself, so a Connect that reached it would succeed and fail the test.
  if (port80.Bind(PNetAddress("127.0.0.1", 80)) == kOk) port80.Listen(4);
  PHttpClient client;
  // 65616 is 65536 + 80 and would fold into 80; the other two have only zeros in their low 16
  // bits.
  for (int32_t port : {65536, 65616, 1 << 30}) EXPECT_EQ(client.Connect("127.0.0.1", port), kError);
  PBuffer body;
  for (const char* url :
       {"http://127.0.0.1:65616/", "http://127.0.0.1:65536/", "http://127.0.0.1:80abc/",
        "http://127.0.0.1:-1/", "http://127.0.0.1:0/", "http://127.0.0.1:99999999999/"})
    EXPECT_EQ(client.GetUrl(PUrl(url), body), kError) << url;
}

// The host is what comes before the path, whatever the path or the
// fragment holds, and the fragment is not sent.
TEST(PHttpClient, UrlsReachTheirOwnHost) {
  std::string request;
  ScriptedServer server([&](PSocket& s) {
    request = ReadRequest(s);
    SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string port = std::to_string(server.Port());
  PHttpClient client;
  PBuffer body;
  const std::string url = "http://127.0.0.1:" + port + "/go?to=x@127.0.0.2:" + port + "/ok#top";
  ASSERT_EQ(client.GetUrl(PUrl(url.c_str()), body), kOk);
  EXPECT_EQ(request, "GET /go?to=x@127.0.0.2:" + port + "/ok HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                         "\r\nConnection: close\r\n\r\n");
}

TEST(PHttpClient, RequestsCarryHostAndNoInjectedLines) {
  std::string request;
  {
    ScriptedServer server([&](PSocket& s) {
      request = ReadRequest(s);
      SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    PHttpClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
    PBuffer body;
    ASSERT_EQ(client.Get("/check?v=1#part", body), kOk);
    EXPECT_EQ(request, "GET /check?v=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(server.Port()) + "\r\nConnection: close\r\n\r\n");
  }
  // Paths and hosts that could end a line are refused before anything is sent.
  PHttpClient client;
  EXPECT_EQ(client.Connect("127.0.0.1\r\nX: y", 80), kError);
  EXPECT_EQ(client.Connect("bad host", 80), kError);
  PBuffer body;
  for (const char* path : {"/a\r\nX-Injected: 1", "/a b", "/a\nb", "/\x7f"}) {
    // The connection is real, so the error comes from the path and not from a missing connection.
    // HoldOpen returns when the client is destroyed at the end of each round.
    ScriptedServer server([](PSocket& s) { HoldOpen(s); });
    PHttpClient one;
    ASSERT_EQ(one.Connect("127.0.0.1", server.Port()), kOk);
    EXPECT_EQ(one.Get(path, body), kError) << path;
  }
  // Without a connection nothing is sent.
  PHttpClient none;
  EXPECT_EQ(none.Get("/", body), kError);
  EXPECT_FALSE(none.SendRequest("GET /"));
  PString line = "x";
  // True does not mean that a line was read: without a connection the call succeeds and empties
  // the string, which is why it starts as "x".
  EXPECT_TRUE(none.ReadLine(line));
  EXPECT_STREQ(line.Text(), "");

  // A raw request line is completed like every request, and the response
  // can be read line by line.
  std::string raw;
  {
    ScriptedServer server([&](PSocket& s) {
      raw = ReadRequest(s);
      SendText(s, "HTTP/1.1 200 OK\r\nX: 1\r\n\r\n");
    });
    PHttpClient client2;
    ASSERT_EQ(client2.Connect("127.0.0.1", server.Port()), kOk);
    // A refused line leaves the connection usable: the next request goes out on it, and the
    // comparison of raw below shows that nothing of the refused one was sent.
    EXPECT_FALSE(client2.SendRequest("GET /\r\nX-Injected: 1"));
    ASSERT_TRUE(client2.SendRequest("GET /raw"));
    ASSERT_TRUE(client2.ReadLine(line));
    EXPECT_STREQ(line.Text(), "HTTP/1.1 200 OK");
    ASSERT_TRUE(client2.ReadLine(line));
    EXPECT_STREQ(line.Text(), "X: 1");
    // Compared only after a response line was read: right after SendRequest the server's thread
    // might still be filling raw.
    EXPECT_EQ(raw, "GET /raw HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                       "\r\nConnection: close\r\n\r\n");
  }
}

TEST(PHttpClient, Post) {
  std::string received;
  ScriptedServer server([&](PSocket& s) {
    received = ReadRequest(s);
    // ReadRequest stops at the empty line, so the five body bytes are read separately. The zeroed
    // array makes a short read fail the comparison with "hello".
    char data[5] = {};
    s.Receive(data, 5);
    received.append(data, 5);
    SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  PHttpClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), kOk);
  EXPECT_EQ(client.Post("/upload", "hello", 5), kOk);
  EXPECT_NE(received.find("POST /upload HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(received.find("Content-length: 5\r\n"), std::string::npos);
  EXPECT_EQ(received.substr(received.size() - 5), "hello");
  EXPECT_EQ(client.Post("/upload", "", 0), kError);
}

}  // namespace
