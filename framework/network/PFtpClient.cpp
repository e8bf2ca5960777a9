/*
 * Runs FTP sessions over one control socket and a data socket that lives for a single transfer.
 * Commands leave through SendCommand and answers come in through ReadReply, which also drops the
 * control socket once the connection is lost. A transfer keeps a fixed order: set the type, open
 * the data connection, send the transfer command, accept if the client is listening, move the
 * bytes, close the data socket, read the final reply. Without that last read, later answers would
 * be matched to the wrong commands.
 */
#include "framework/network/PFtpClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/app/PClock.h"
#include "framework/network/PFtpReplyReader.h"
#include "framework/storage/PFile.h"
#include "platform/FileAccess.h"

namespace {

// How far a reply's deadline may run ahead of its socket's wait.
constexpr int64_t kDeadlineStepMs = 100;

bool HasLineBreak(const char* text) {
  return text != nullptr && (strchr(text, '\r') != nullptr || strchr(text, '\n') != nullptr);
}

}  // namespace

void PFtpClient::SetPassive(bool passive) {
  flags_ = passive ? (flags_ | kPassive) : (flags_ & ~kPassive);
}

// Zero or a negative value switches a pause off, because Pause sleeps only for positive ones.
void PFtpClient::SetPauses(int64_t after_login, int64_t during_upload) {
  login_pause_ = after_login;
  upload_pause_ = during_upload;
}

void PFtpClient::Pause(int64_t microseconds) {
  if (microseconds > 0) CurrentClock().Sleep(microseconds);
}

// Ends the session but keeps host, user, password and port, so Noop can log in again with them.
void PFtpClient::Lost() {
  control_.reset();
  flags_ &= ~kLoggedIn;
}

bool PFtpClient::SendCommand(const char* text) {
  if (!control_ || text == nullptr || HasLineBreak(text)) return false;
  const PString line = PString(text) + "\r\n";
  return control_->Send(line.Text(), line.Length()) == line.Length();
}

bool PFtpClient::ReadReply(PString* text, int32_t* code, int32_t* reply_class) {
  PString all;
  int32_t value = 0;
  bool read = false;
  if (control_) {
    PSocket* control = control_.get();
    // The whole reply within the timeout: a server that trickles its bytes
    // would otherwise hold the client for as long as it likes.
    PClock& clock = CurrentClock();
    // The clock counts microseconds: 20000 ms puts the deadline 20000000 ahead. The cast comes
    // before the multiplication, which would overflow 32 bits from about 2147 seconds on.
    const int64_t deadline = clock.Monotonic() + int64_t(timeout_ms_) * 1000;
    int32_t wait_ms = timeout_ms_;
    bool late = false;
    PFtpReplyReader reader([&](uint8_t* byte) {
      if (timeout_ms_ > 0) {
        const int64_t left = (deadline - clock.Monotonic()) / 1000;
        if (left <= 0) {
          late = true;
          return false;
        }
        // Shortened in steps, not at every byte.
        if (left + kDeadlineStepMs < wait_ms) {
          // With a wait of 20000 ms, 19950 ms left changes nothing (20050 is not below 20000),
          // while 19850 ms left sets the wait to 19850. One receive can thus pass the deadline by
          // about 100 ms.
          wait_ms = int32_t(left);
          control->SetReceiveTimeout(wait_ms);
        }
      }
      if (control->Receive(byte, 1) == 1) return true;
      // The reader takes a line that its source cuts short as complete, so running out of time
      // must be noted here; otherwise a late "22" would pass as a reply with code 22.
      late = timeout_ms_ > 0 && clock.Monotonic() >= deadline;
      return false;
    });
    // A reply cut off by the deadline is none, whatever its first bytes said.
    read = reader.ReadReply(all, &value) && !late;
    // The next call assumes the socket still waits the full time-out, so a shortened wait is put
    // back.
    if (wait_ms != timeout_ms_) control->SetReceiveTimeout(timeout_ms_);
  }
  // A failed read is reported as 421, so callers see one code for a lost connection. A reply that
  // already began with 421 keeps the server's own text.
  if (!read && value != 421) {
    all += "Remote host has closed the connection.\n";
    value = 421;
  }
  // A 421 that arrived whole also drops the connection, yet the result is then true, so callers
  // must look at the code or its class (421 / 100 = 4) as well.
  if (!read || value == 421) Lost();
  if (code != nullptr) *code = value;
  if (reply_class != nullptr) *reply_class = value / 100;
  if (text != nullptr) *text = all;
  return read;
}

bool PFtpClient::Command(const char* text, PString* reply_text, int32_t* code,
                         int32_t* reply_class) {
  if (!SendCommand(text)) return false;
  return ReadReply(reply_text, code, reply_class);
}

// Reads the greeting, then sends USER and, if asked, PASS. Once the arguments pass the checks, an
// earlier session is dropped even if the new one fails. The answer to USER decides the way on: 331
// asks for the password, 230 or 202 completes the login without it, and another code, such as 530,
// gives kNotConnected.
status_t PFtpClient::Login(const char* host, const char* user, const char* password, int32_t port) {
  if (HasLineBreak(user) || HasLineBreak(password) || host == nullptr || port < 1 || port > 65535)
    return kError;
  host_ = host;
  user_ = user != nullptr ? user : "";
  password_ = password != nullptr ? password : "";
  port_ = port;
  data_.reset();
  control_ = std::make_unique<PSocket>(PSocket::kStream);
  control_->SetReceiveTimeout(timeout_ms_);
  control_->SetConnectTimeout(timeout_ms_);
  flags_ &= ~kLoggedIn;
  if (control_->Connect(host, uint16_t(port)) != kOk) {
    control_.reset();
    return kNotConnected;
  }
  int32_t code = 0, cls = 0;
  status_t result = kOk;
  if (!ReadReply(nullptr, &code, &cls) || code == 421 || cls == 5) {
    result = kNotConnected;
  } else if (!Command(FormatString("USER %s", user_.Text()).Text(), nullptr, &code, &cls)) {
    result = kNoUserReply;
  } else if (code == 331) {
    if (!Command(FormatString("PASS %s", password_.Text()).Text(), nullptr, &code, &cls))
      result = kError;
    else if (cls != 2)
      result = kLoginRefused;
  } else if (code != 202 && code != 230) {
    result = kNotConnected;
  }
  // A failed login leaves no control socket, so later commands fail in SendCommand instead of
  // running in a half-open session.
  if (result == kOk)
    flags_ |= kLoggedIn;
  else
    control_.reset();
  Pause(login_pause_);
  return result;
}

// A null or empty name becomes "/", so ChangeDirectory("") sends "CWD /". Only a reply of class 2
// is success.
status_t PFtpClient::SimpleCommand(const char* verb, const char* name) {
  if (HasLineBreak(name)) return kError;
  const char* target = name != nullptr && name[0] != 0 ? name : "/";
  int32_t cls = 0;
  if (!Command(FormatString("%s %s", verb, target).Text(), nullptr, nullptr, &cls)) return kError;
  return cls == 2 ? kOk : kError;
}

status_t PFtpClient::Delete(const char* name) {
  return SimpleCommand("DELE", name);
}
status_t PFtpClient::MakeDirectory(const char* name) {
  return SimpleCommand("MKD", name);
}
status_t PFtpClient::RemoveDirectory(const char* name) {
  return SimpleCommand("RMD", name);
}
status_t PFtpClient::ChangeDirectory(const char* name) {
  return SimpleCommand("CWD", name);
}

// RNFR only names the source and is answered with class 3, such as 350; RNTO completes the rename
// and must follow directly, with no other command in between.
status_t PFtpClient::Rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || HasLineBreak(from) || HasLineBreak(to)) return kError;
  int32_t cls = 0;
  if (!Command((PString("RNFR ") + from).Text(), nullptr, nullptr, &cls) || cls != 3) return kError;
  if (!Command((PString("RNTO ") + to).Text(), nullptr, nullptr, &cls)) return kError;
  return cls == 2 ? kOk : kError;
}

// Takes the text between the first two double quotes: 257 "/pub" gives /pub. Without a closing
// quote the name runs to the end of the line. On failure name is left as it was.
status_t PFtpClient::CurrentDirectory(PString& name) {
  PString text;
  int32_t cls = 0;
  if (!Command("PWD", &text, nullptr, &cls) || cls != 2) return kError;
  const char* first = strchr(text.Text(), '"');
  if (first == nullptr) return kError;
  const char* second = strchr(first + 1, '"');
  name = PString();
  for (const char* p = first + 1; *p != 0 && p != second && *p != '\n'; p++) name.AppendChar(*p);
  return kOk;
}

// Without a connection this logs in again with the details of the last Login and returns kError
// whatever the outcome, so a caller sees the new session only on the next call.
status_t PFtpClient::Noop() {
  if (!control_) {
    Login(host_.Text(), user_.Text(), password_.Text(), port_);
    return kError;
  }
  int32_t cls = 0;
  if (!Command("NOOP", nullptr, nullptr, &cls)) return kError;
  return cls == 2 ? kOk : kError;
}

// Prepares data_ before the transfer command is sent. In passive mode the socket is connected on
// return; in active mode it only listens, and AcceptDataConnection later replaces it with the
// server's connection. A refused PASV fails, with no attempt at active mode.
bool PFtpClient::OpenDataConnection() {
  data_.reset();
  data_is_listening_ = false;
  if (!control_) return false;
  if (flags_ & kPassive) {
    PString reply;
    int32_t cls = 0;
    if (!Command("PASV", &reply, nullptr, &cls) || cls != 2) return false;
    uint16_t port = 0;
    if (ParsePassivePort(reply, &port)) {
      // The reply's address is ignored: data goes to the host we already
      // talk to, never to a third machine a reply names.
      PNetAddress to(control_->PeerAddress().Address(), port);
      data_ = std::make_unique<PSocket>(PSocket::kStream);
      data_->SetReceiveTimeout(timeout_ms_);
      data_->SetConnectTimeout(timeout_ms_);
      if (data_->Connect(to) != kOk) {
        data_.reset();
        return false;
      }
      return true;
    }
    // The server accepted PASV but named no usable port, so this transfer and later ones use
    // active mode until SetPassive is called again.
    flags_ &= ~kPassive;
  }
  // Active: listen on the address the control connection uses, which the
  // server can reach.
  data_ = std::make_unique<PSocket>(PSocket::kStream);
  data_->SetReceiveTimeout(timeout_ms_);
  PNetAddress local(control_->LocalAddress().Address(), 0);
  if (data_->Bind(local) != kOk || data_->Listen(5) != kOk) {
    data_.reset();
    return false;
  }
  uint32_t address = 0;
  uint16_t port = 0;
  data_->LocalAddress().Get(&address, &port);
  // The address goes out byte by byte as it lies in memory, the port as its high and low byte:
  // 5001 becomes 19,137.
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  const PString command =
      FormatString("PORT %u,%u,%u,%u,%d,%d", a[0], a[1], a[2], a[3], port >> 8, port & 0xff);
  int32_t cls = 0;
  if (!Command(command.Text(), nullptr, nullptr, &cls) || cls != 2) {
    data_.reset();
    return false;
  }
  data_is_listening_ = true;
  return true;
}

// Called after the server has answered the transfer command, since in active mode it connects only
// then. In passive mode there is nothing to accept and an existing data_ is enough. The listener
// is closed after one attempt, successful or not.
bool PFtpClient::AcceptDataConnection() {
  if (!data_is_listening_) return data_ != nullptr;
  data_is_listening_ = false;
  std::unique_ptr<PSocket> accepted(data_->Accept(timeout_ms_));
  data_.reset();
  if (!accepted || !control_) return false;
  // Only the server may connect to us.
  if (accepted->PeerAddress().Address() != control_->PeerAddress().Address()) return false;
  accepted->SetReceiveTimeout(timeout_ms_);
  data_ = std::move(accepted);
  return true;
}

// Writes to a file named local plus ".part" and renames it at the very end, so a failed or
// cancelled transfer leaves an existing local file alone.
status_t PFtpClient::Receive(const char* remote, const char* local, bool binary,
                             ProgressFunction progress, void* user) {
  if (remote == nullptr || local == nullptr || HasLineBreak(remote)) return kError;
  const PString part = PString(local) + ".part";
  PFile out(part.Text(), kFileCreate);
  if (out.InitCheck() != kOk) return kNotOpen;
  auto fail = [&](status_t s) {
    out.Close();
    platform::RemoveFile(part.Text());
    return s;
  };
  if (!Command(binary ? "TYPE I" : "TYPE A", nullptr, nullptr, nullptr)) return fail(kError);
  if (!OpenDataConnection()) return fail(kError);
  PString reply;
  int32_t cls = 0;
  if (!Command(FormatString("RETR %s", remote).Text(), &reply, nullptr, &cls) || cls > 2)
    return fail(kError);
  if (!AcceptDataConnection()) return fail(kError);

  const int64_t expected = AnnouncedSize(reply);
  uint8_t chunk[8192];
  int64_t so_far = 0;
  bool cancelled = false;
  status_t s = kOk;
  // The transfer ends when the server closes the data connection; the
  // announced size only feeds the progress report.
  for (;;) {
    const int32_t n = data_->ReceiveSome(chunk, int32_t(sizeof chunk));
    if (n == 0) break;
    if (n < 0) {
      s = kError;
      break;
    }
    if (out.Write(chunk, n) != n) {
      s = kError;
      break;
    }
    so_far += n;
    const int64_t total = expected >= 0 ? expected : -1;
    // The two callbacks have opposite meanings: false from progress cancels, true from progress_
    // cancels. The stored one is asked only when the call brought none.
    if (progress != nullptr) {
      if (!progress(user, so_far, total)) cancelled = true;
    } else if (progress_ != nullptr && progress_(so_far, total)) {
      cancelled = true;
    }
    if (cancelled) break;
  }
  // Closed before the final reply is read: after a cancel the server may still be sending and
  // would not reply until it notices the close.
  data_.reset();
  if (s == kOk && !cancelled && expected >= 0 && so_far < expected) s = kError;  // cut short
  // The final reply is read even after a cancel, so it does not answer
  // the next command.
  int32_t final_class = 0;
  const bool replied = ReadReply(nullptr, nullptr, &final_class);
  if (cancelled) return fail(kTransferCancelled);
  if (s != kOk || !replied || final_class >= 3) return fail(kError);
  out.Close();
  if (!platform::RenameReplace(part.Text(), local)) return fail(kError);
  return kOk;
}

status_t PFtpClient::Download(const char* remote, const char* local, bool binary) {
  return Receive(remote, local, binary, nullptr, nullptr);
}

status_t PFtpClient::DownloadWithProgress(const char* remote, const char* local, bool binary,
                                          ProgressFunction progress, void* user) {
  return Receive(remote, local, binary, progress, user);
}

status_t PFtpClient::Upload(const char* remote, const char* local, bool binary) {
  if (remote == nullptr || local == nullptr || HasLineBreak(remote)) return kError;
  PFile in(local, kFileRead);
  if (in.InitCheck() != kOk) return kNotOpen;
  const int64_t size = in.GetSize();
  // One leading slash is dropped, so "/pub/a.txt" is stored as pub/a.txt, relative to the current
  // directory.
  if (remote[0] == '/' || remote[0] == '\\') remote++;

  if (!Command(binary ? "TYPE I" : "TYPE A", nullptr, nullptr, nullptr)) return kError;
  Pause(upload_pause_);
  if (!OpenDataConnection()) return kError;
  Pause(upload_pause_);
  if (!SendCommand(FormatString("STOR %s", remote).Text())) return kError;
  Pause(upload_pause_);
  int32_t cls = 0;
  if (!ReadReply(nullptr, nullptr, &cls) || cls > 2) return kError;
  Pause(upload_pause_);
  if (!AcceptDataConnection()) return kError;

  uint8_t block[8192];
  // Twice the block, for the case that all 8192 bytes are line feeds and each gains a carriage
  // return.
  uint8_t ascii[16384];
  int64_t so_far = 0;
  bool cancelled = false;
  status_t s = kOk;
  for (;;) {
    const int32_t n = in.Read(block, int32_t(sizeof block));
    if (n <= 0) break;
    const uint8_t* send = block;
    int32_t count = n;
    if (!binary) {
      count = 0;
      for (int32_t i = 0; i < n; i++) {
        if (block[i] == '\n') ascii[count++] = '\r';
        ascii[count++] = block[i];
      }
      send = ascii;
    }
    if (data_->Send(send, count) != count) {
      s = kError;
      break;
    }
    so_far += n;
    if (progress_ != nullptr && progress_(so_far, size)) {
      cancelled = true;
      break;
    }
  }
  // Closing the data connection is what tells the server that the file has ended; the final reply
  // comes only after that.
  data_.reset();
  int32_t final_class = 0;
  const bool replied = ReadReply(nullptr, nullptr, &final_class);
  if (cancelled) {
    // What arrived of the file is removed from the server.
    Delete(remote);
    return kTransferCancelled;
  }
  if (s != kOk || !replied || final_class >= 3) return kError;
  return kOk;
}

// Collects a LIST or NLST answer in memory, in ASCII type. A null path sends the bare command.
// Names are appended, and only on success, while listing is emptied at the start.
status_t PFtpClient::Transfer(const char* command, const char* path, PString* listing,
                              PStringList* names) {
  if (listing != nullptr) *listing = PString();
  if (HasLineBreak(path)) return kError;
  if (!Command("TYPE A", nullptr, nullptr, nullptr)) return kError;
  if (!OpenDataConnection()) return kError;
  const PString text = path != nullptr ? FormatString("%s %s", command, path) : PString(command);
  int32_t cls = 0;
  if (!Command(text.Text(), nullptr, nullptr, &cls) || cls > 2) {
    data_.reset();
    return kError;
  }
  if (!AcceptDataConnection()) return kError;
  PString all;
  char chunk[8192];
  status_t s = kOk;
  for (;;) {
    const int32_t n = data_->ReceiveSome(chunk, int32_t(sizeof chunk));
    if (n == 0) break;
    if (n < 0 || all.Length() > (64 << 20)) {
      s = kError;
      break;
    }
    for (int32_t i = 0; i < n; i++) all.AppendChar(chunk[i]);
  }
  data_.reset();
  int32_t final_class = 0;
  if (!ReadReply(nullptr, nullptr, &final_class) || final_class >= 3) s = kError;
  // A refused or broken transfer hands back nothing of what did arrive.
  if (s != kOk) return s;
  if (listing != nullptr) *listing = all;
  if (names != nullptr) SplitNameList(all, names);
  return s;
}

status_t PFtpClient::List(const char* path, PString& listing) {
  return Transfer("LIST", path, &listing, nullptr);
}

status_t PFtpClient::NameList(const char* path, PStringList& names) {
  return Transfer("NLST", path, nullptr, &names);
}

status_t PFtpClient::LoginForUrl(PUrl& url, const char* user, const char* password) {
  if (!url.IsFtp()) return kError;
  const PString host = url.Host();
  if (host.Length() == 0) return kError;
  const int32_t port = url.Port();
  return Login(host.Text(), user, password, port);
}

status_t PFtpClient::DownloadUrl(const PUrl& url, const char* local, const char* user,
                                 const char* password) {
  // LoginForUrl takes a non-const reference, hence the copy. Each call logs in afresh, replacing
  // any open session.
  PUrl u(url);
  const status_t s = LoginForUrl(u, user, password);
  return s == kOk ? Download(u.Path(), local, true) : s;
}

// Upload drops the path's leading slash, so the file lands relative to the login directory,
// whereas DownloadUrl sends the path as it is.
status_t PFtpClient::UploadUrl(const PUrl& url, const char* local, const char* user,
                               const char* password) {
  PUrl u(url);
  const status_t s = LoginForUrl(u, user, password);
  return s == kOk ? Upload(u.Path(), local, true) : s;
}
