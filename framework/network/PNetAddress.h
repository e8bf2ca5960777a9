#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

// An IPv4 socket address, 16 bytes in the platform's layout: family 2, port
// and address in network order, eight zero bytes. A plain value.
struct PNetAddress {
  uint8_t bytes[16] = {2, 0};

  PNetAddress() = default;
  // Null name: 0.0.0.0. A dotted address or a host name; one that does not
  // resolve leaves the address 0.0.0.0, which no connection reaches.
  PNetAddress(const char* host, uint16_t port);
  // address in network order.
  PNetAddress(uint32_t address, uint16_t port);

  // kOk, or kError (address 0.0.0.0) when the name does not resolve.
  status_t SetTo(const char* host, uint16_t port);
  void ToText(PString* text, uint16_t* port) const;   // either may be null
  void Get(uint32_t* address, uint16_t* port) const;  // network order, host order
  uint32_t Address() const;                           // network order
  uint16_t Port() const;                              // host order
  void SetPort(uint16_t port);
  bool operator==(const PNetAddress& other) const;
};
