#include "filemanager/operations/SystemError.h"

#include <cerrno>

uint32_t Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return kWin32FileNotFound;
    case ENOTDIR:
      return kWin32PathNotFound;
    case EACCES:
    case EPERM:
      return kWin32AccessDenied;
    case ENOMEM:
      return kWin32NotEnoughMemory;
    case EXDEV:
      return kWin32NotSameDevice;
    case EEXIST:
      return kWin32FileExists;
    case EINVAL:
      return kWin32InvalidParameter;
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EROFS:
      return 19;  // write protected
    case ENOSPC:
      return 112;  // disk full
    case ENOTEMPTY:
      return 145;  // folder not empty
    case EBUSY:
      return 170;  // resource in use
    case ENAMETOOLONG:
      return 206;  // file name too long
    case EISDIR:
      return 267;  // invalid folder name (a folder where a file was meant)
    case EIO:
      return 1117;  // device I/O error
    default:
      return kWin32GenericFailure;
  }
}

status_t StatusFromErrno(int error) {
  return error == 0 ? kOk : HresultFromWin32(Win32ErrorFromErrno(error));
}
