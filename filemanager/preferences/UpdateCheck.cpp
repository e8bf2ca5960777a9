/*
 * Asks an update server for the latest version and decides whether it is newer than the running
 * one. The request goes out over HTTP, the version text is cut out of the reply behind a fixed
 * marker and checked, and only then compared number by number. A failure at any stage before the
 * comparison gives kUpdateError, so a broken reply is not mistaken for being up to date.
 */
#include "filemanager/preferences/UpdateCheck.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/network/PHttpClient.h"
#include "framework/network/PUrl.h"
#include "framework/storage/PBuffer.h"

const char kProgramBuildDate[] = __DATE__;

namespace {

// Lacks its first letter so that "Latest" and "latest" both match.
constexpr const char* kMarker = "atest version: ";

// The dotted numbers of a base version, each capped so none overflows.
std::vector<int64_t> Numbers(const char* text, const char* end) {
  std::vector<int64_t> numbers;
  int64_t value = 0;
  for (const char* p = text; p < end; p++) {
    if (*p == '.') {
      numbers.push_back(value);
      value = 0;
    } else if (value < 1000000000) {
      // Digits stop counting once the value reaches 1000000000, so the largest possible result is
      // 9999999999, well within 64 bits.
      value = value * 10 + (*p - '0');
    }
  }
  // The last number has no dot behind it and is added here. Trailing zeros then go, so "1.0" and
  // "1" both become {1} and compare equal; a lone 0 stays.
  numbers.push_back(value);
  while (numbers.size() > 1 && numbers.back() == 0) numbers.pop_back();
  return numbers;
}

}  // namespace

bool IsValidVersion(const PString& version) {
  const int32_t n = version.Length();
  if (n == 0 || n > kMaxVersionLength) return false;
  const char* text = version.Text();
  if (!(text[0] >= '0' && text[0] <= '9')) return false;
  for (int32_t i = 0; i < n; i++)
    if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == 'b')) return false;
  return true;
}

bool ParseLatestVersion(const char* body, int32_t length, PString* version) {
  if (!body || length <= 0) return false;
  const int32_t marker = int32_t(strlen(kMarker));
  for (int32_t i = 0; i + marker <= length; i++) {
    if (memcmp(body + i, kMarker, size_t(marker)) != 0) continue;
    int32_t start = i + marker, end = start;
    while (end < length && !strchr(" \r\n<", body[end]) && body[end] != 0) end++;
    PString found;
    found.SetToLength(body + start, end - start);
    // The first marker decides: an invalid version behind it ends the search, and *version stays
    // untouched.
    if (!IsValidVersion(found)) return false;
    *version = found;
    return true;
  }
  return false;
}

int32_t CompareVersions(const PString& a, const PString& b) {
  const char* ta = a.Text();
  const char* tb = b.Text();
  const char* ba = strchr(ta, 'b');
  const char* bb = strchr(tb, 'b');
  const std::vector<int64_t> na = Numbers(ta, ba ? ba : ta + a.Length());
  const std::vector<int64_t> nb = Numbers(tb, bb ? bb : tb + b.Length());
  // Vectors compare from the left: {1,0,10} is above {1,0,9}, and {1} is below {1,0,8} because it
  // ends first.
  if (na != nb) return na < nb ? -1 : 1;
  // The same base: a release after all of its betas.
  if (!ba || !bb) return (ba ? -1 : 0) + (bb ? 1 : 0);
  // Both are betas here; a 'b' without digits counts as beta 0.
  const int64_t beta_a = strtoll(ba + 1, nullptr, 10);
  const int64_t beta_b = strtoll(bb + 1, nullptr, 10);
  return beta_a < beta_b ? -1 : beta_a > beta_b ? 1 : 0;
}

int32_t CheckLatestVersion(const PString& update_url, uint32_t installation,
                           const char* own_version, PString* latest) {
  if (update_url.Length() == 0) return kUpdateError;
  PUrl url(update_url.Text());
  if (!url.Host() || !url.Host()[0]) return kUpdateError;
  const int32_t port = url.Port();
  if (port == PUrl::kBadPort) return kUpdateError;
  PHttpClient client;
  if (client.Connect(url.Host(), port) != kOk) return kUpdateError;
  PString path(url.Path() && url.Path()[0] ? url.Path() : "/");
  // An update URL may bring its own query: "/v?x=1" goes on with "&a=0&b=", plain "/v" with
  // "?a=0&b=".
  path += strchr(path.Text(), '?') ? "&a=0&b=" : "?a=0&b=";
  path += PString(int64_t(installation));
  PBuffer body;
  if (client.Get(path.Text(), body) != kOk || client.StatusCode() != 200) return kUpdateError;
  const int32_t length = int32_t(body.Position());
  if (length < kMinReplyBody) return kUpdateError;
  PString version;
  if (!ParseLatestVersion(reinterpret_cast<const char*>(body.Data()), length, &version))
    return kUpdateError;
  if (CompareVersions(version, PString(own_version)) <= 0) return kUpToDate;
  if (latest) *latest = version;
  return kUpdateAvailable;
}
