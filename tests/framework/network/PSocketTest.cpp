#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "LoopbackServer.h"
#include "framework/app/PMessage.h"
#include "framework/network/PSocket.h"

namespace {

using network_testing::ScriptedServer;
using network_testing::SendText;

TEST(PNetAddress, Bytes) {
  const PNetAddress a("127.0.0.1", 80);
  const uint8_t expected[16] = {0x02, 0x00, 0x00, 0x50, 0x7f, 0x00, 0x00, 0x01};
  EXPECT_EQ(memcmp(a.bytes, expected, 16), 0);
  PString text;
  uint16_t port = 0;
  a.ToText(&text, &port);
  EXPECT_STREQ(text.Text(), "127.0.0.1");
  EXPECT_EQ(port, 80);

  PNetAddress any(nullptr, 21);
  EXPECT_EQ(any.Address(), 0u);
  EXPECT_EQ(any.Port(), 21);
  PNetAddress named;
  EXPECT_EQ(named.SetTo("localhost", 8080), kOk);
  named.ToText(&text, nullptr);
  EXPECT_STREQ(text.Text(), "127.0.0.1");
  // A name that cannot resolve leaves an address no connection reaches.
  PNetAddress nowhere;
  EXPECT_EQ(nowhere.SetTo("no-such-host.invalid", 80), kError);
  EXPECT_EQ(nowhere.Address(), 0u);
}

TEST(PSocket, ReceiveOfMoreThanThePeerSendsFails) {
  ScriptedServer server([](PSocket& c) { SendText(c, "abcdef"); });
  PSocket s;
  s.SetReceiveTimeout(10000);
  ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), kOk);
  EXPECT_TRUE(s.IsConnected());
  char buffer[11] = {};
  EXPECT_EQ(s.Receive(buffer, 10), -1);
  EXPECT_STREQ(buffer, "abcdef");  // what came stays in the buffer
}

TEST(PSocket, ReceiveWaitsOnlyAsLongAsItsTimeout) {
  ScriptedServer server([](PSocket& c) { network_testing::HoldOpen(c); });
  PSocket s;
  ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), kOk);
  s.SetReceiveTimeout(50);  // the server says nothing at all
  char c;
  EXPECT_EQ(s.Receive(&c, 1), -1);
  EXPECT_EQ(s.ReceiveSome(&c, 1), -1);
  s.Close();  // lets the server go
  EXPECT_FALSE(s.IsConnected());
}

TEST(PSocket, MessagesTravelFramed) {
  ScriptedServer server([](PSocket& c) {
    PMessage in;
    if (c.ReceiveMessage(in) > 0) c.SendMessage(in);
  });
  PSocket s;
  s.SetReceiveTimeout(10000);
  ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), kOk);
  PMessage out('TEST');
  out.AddInt32("count", 42);
  out.AddString("name", "loopback");
  ASSERT_GT(s.SendMessage(out), 0);
  PMessage back;
  ASSERT_GT(s.ReceiveMessage(back), 0);
  EXPECT_EQ(back.what, uint32_t('TEST'));
  int32_t count = 0;
  EXPECT_EQ(back.FindInt32("count", &count), kOk);
  EXPECT_EQ(count, 42);
}

TEST(PSocket, PeerFramesAreBounded) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"huge length", std::string("\x7f\xff\xff\xff", 4) + "xx"},
      {"length over the limit", std::string("\x01\x00\x00\x01", 4)},
      {"zero length", std::string("\0\0\0\0", 4)},
      {"cut frame", std::string("\0\0\0\x10", 4) + "short"},
      {"not a message", std::string("\0\0\0\x08", 4) + "garbage!"},
  };
  for (const Case& c : cases) {
    ScriptedServer server([&c](PSocket& conn) { SendText(conn, c.bytes); });
    PSocket s;
    s.SetReceiveTimeout(10000);
    ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), kOk) << c.name;
    PMessage m;
    EXPECT_EQ(s.ReceiveMessage(m), 0) << c.name;
  }
}

TEST(PSocket, BindListenAcceptAndDatagrams) {
  PSocket listener;
  ASSERT_EQ(listener.Bind(0), kOk);
  EXPECT_TRUE(listener.IsBound());
  EXPECT_NE(listener.LocalAddress().Port(), 0);
  EXPECT_NE(listener.LocalAddress().Address(), 0u);  // the host's own address
  ASSERT_EQ(listener.Listen(), kOk);
  EXPECT_TRUE(listener.IsListening());
  // Nothing connects: the accept gives up after its time-out.
  EXPECT_EQ(listener.Accept(20), nullptr);

  PSocket a(PSocket::kDatagram), b(PSocket::kDatagram);
  ASSERT_EQ(a.Bind(PNetAddress("127.0.0.1", 0)), kOk);
  ASSERT_EQ(b.Bind(PNetAddress("127.0.0.1", 0)), kOk);
  EXPECT_EQ(a.SendTo("ping", 4, b.LocalAddress()), 4);
  b.SetReceiveTimeout(10000);
  char buffer[8] = {};
  PNetAddress from;
  EXPECT_EQ(b.ReceiveFrom(buffer, 8, &from), 4);
  EXPECT_STREQ(buffer, "ping");
  EXPECT_EQ(from, a.LocalAddress());
}

TEST(PSocket, ClonesCloseOnlyTheirOwnDescriptor) {
  ScriptedServer server([](PSocket& c) {
    char buffer[4] = {};
    if (c.Receive(buffer, 4) == 4) c.Send(buffer, 4);
  });
  PSocket s;
  s.SetReceiveTimeout(10000);
  ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), kOk);
  {
    std::unique_ptr<PSocket> clone(s.Clone());
    EXPECT_NE(clone->Handle(), s.Handle());
    EXPECT_TRUE(clone->IsConnected());
  }  // the clone closes its own descriptor
  EXPECT_EQ(s.Send("ping", 4), 4);
  char back[5] = {};
  EXPECT_EQ(s.Receive(back, 4), 4);
  EXPECT_STREQ(back, "ping");
}

TEST(PSocket, ConnectFailuresCloseTheSocket) {
  PSocket listener;
  ASSERT_EQ(listener.Bind(PNetAddress("127.0.0.1", 0)), kOk);
  const uint16_t port = listener.LocalAddress().Port();
  listener.Close();  // nobody listens there now
  PSocket s;
  s.SetConnectTimeout(5000);
  EXPECT_EQ(s.Connect("127.0.0.1", port), kError);
  EXPECT_TRUE(s.IsInvalid());
  EXPECT_NE(s.LastError(), 0);
  EXPECT_EQ(s.Connect("no-such-host.invalid", 80), kError);
}

}  // namespace
