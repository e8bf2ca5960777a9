#pragma once

#include <cstdint>
#include <memory>

#include "framework/network/PSocket.h"
#include "framework/network/PUrl.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/Status.h"

// A blocking FTP client: a control connection carrying text commands and
// three-digit replies, and one data connection per transfer, passive (PASV)
// or active (PORT). The data connection only ever goes to, or is accepted
// from, the host of the control connection, whatever address a reply names.
// Names are refused when they hold a line break, so no caller text can add a
// command. Every receive waits at most the time-out (20 s by default).
// Belongs to one thread at a time.
class PFtpClient {
 public:
  static constexpr int32_t kLoggedIn = 2;
  static constexpr int32_t kPassive = 4;

  // Results besides kOk and kError.
  static constexpr status_t kNoUserReply = -100;
  static constexpr status_t kLoginRefused = -101;
  static constexpr status_t kNotConnected = -102;
  static constexpr status_t kTransferCancelled = -103;
  // kNotOpen (0x80006002): the local file could not be opened.

  // (bytes so far, total); true cancels.
  using ProgressCallback = bool (*)(int64_t so_far, int64_t total);
  // (user data, bytes so far, total); false cancels.
  using ProgressFunction = bool (*)(void* user, int64_t so_far, int64_t total);

  PFtpClient() = default;
  ~PFtpClient() = default;

  // kError for a port outside 1..65535, before any connection.
  status_t Login(const char* host, const char* user, const char* password, int32_t port = 21);
  status_t Download(const char* remote, const char* local, bool binary);
  status_t DownloadWithProgress(const char* remote, const char* local, bool binary,
                                ProgressFunction progress, void* user);
  status_t Upload(const char* remote, const char* local, bool binary);
  status_t Rename(const char* from, const char* to);
  status_t Delete(const char* name);
  status_t MakeDirectory(const char* name);
  status_t RemoveDirectory(const char* name);
  status_t ChangeDirectory(const char* name);
  status_t CurrentDirectory(PString& name);
  status_t List(const char* path, PString& listing);
  status_t NameList(const char* path, PStringList& names);
  status_t Noop();
  status_t DownloadUrl(const PUrl& url, const char* local, const char* user, const char* password);
  status_t UploadUrl(const PUrl& url, const char* local, const char* user, const char* password);

  void SetPassive(bool passive);
  void SetProgressCallback(ProgressCallback callback) { progress_ = callback; }
  ProgressCallback GetProgressCallback() const { return progress_; }
  int32_t Flags() const { return flags_; }
  // Receive time-out of both connections, milliseconds.
  void SetTimeout(int32_t ms) { timeout_ms_ = ms; }
  // The pauses some servers need after login and between the steps of an
  // upload, in microseconds (2 s and 1 s unless changed).
  void SetPauses(int64_t after_login, int64_t during_upload);

  // The text and "\r\n" on the control connection; false without one or
  // when the text holds a line break.
  bool SendCommand(const char* text);
  // One reply, multi-line replies whole. False when the connection was lost
  // (the code is then 421 and the control connection is gone).
  bool ReadReply(PString* text, int32_t* code, int32_t* reply_class);

 private:
  bool Command(const char* text, PString* reply_text, int32_t* code, int32_t* reply_class);
  status_t SimpleCommand(const char* verb, const char* name);
  bool OpenDataConnection();
  bool AcceptDataConnection();
  status_t Transfer(const char* command, const char* name, PString* listing, PStringList* names);
  status_t Receive(const char* remote, const char* local, bool binary, ProgressFunction progress,
                   void* user);
  status_t LoginForUrl(PUrl& url, const char* user, const char* password);
  void Pause(int64_t microseconds);
  void Lost();

  int32_t flags_ = 0;
  std::unique_ptr<PSocket> control_;
  std::unique_ptr<PSocket> data_;
  bool data_is_listening_ = false;
  PString host_;
  PString user_;
  PString password_;
  int32_t port_ = 21;
  ProgressCallback progress_ = nullptr;
  int32_t timeout_ms_ = 20000;
  int64_t login_pause_ = 2000000;
  int64_t upload_pause_ = 1000000;
};
