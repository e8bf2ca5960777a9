/*
 * Keeps an IPv4 address and port as raw network-order bytes that the platform socket calls take as
 * they stand; the accessors rebuild their values from those bytes, so there is no second copy to
 * keep in step.
 */
#include "framework/network/PNetAddress.h"

#include <cstring>

#include "platform/Socket.h"

PNetAddress::PNetAddress(const char* host, uint16_t port) {
  SetTo(host, port);
}

PNetAddress::PNetAddress(uint32_t address, uint16_t port) {
  memcpy(bytes + 4, &address, 4);
  SetPort(port);
}

status_t PNetAddress::SetTo(const char* host, uint16_t port) {
  memset(bytes, 0, sizeof bytes);
  bytes[0] = 2;
  SetPort(port);
  if (host == nullptr) return kOk;
  uint32_t address = 0;
  if (!platform::ResolveIPv4(host, &address)) return kError;
  memcpy(bytes + 4, &address, 4);
  return kOk;
}

void PNetAddress::ToText(PString* text, uint16_t* port) const {
  if (text != nullptr) {
    char dotted[16];
    platform::FormatIPv4(Address(), dotted);
    *text = dotted;
  }
  if (port != nullptr) *port = Port();
}

void PNetAddress::Get(uint32_t* address, uint16_t* port) const {
  if (address != nullptr) *address = Address();
  if (port != nullptr) *port = Port();
}

uint32_t PNetAddress::Address() const {
  uint32_t a;
  memcpy(&a, bytes + 4, 4);
  return a;
}

uint16_t PNetAddress::Port() const {
  return uint16_t(bytes[2] << 8 | bytes[3]);
}

void PNetAddress::SetPort(uint16_t port) {
  // High byte first: 8080 is 0x1F90, stored as 0x1F, 0x90.
  bytes[2] = uint8_t(port >> 8);
  bytes[3] = uint8_t(port);
}

bool PNetAddress::operator==(const PNetAddress& other) const {
  return memcmp(bytes, other.bytes, sizeof bytes) == 0;
}
