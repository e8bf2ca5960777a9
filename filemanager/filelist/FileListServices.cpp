#include "filemanager/filelist/FileListServices.h"

FileListServices& GetFileListServices() {
  static FileListServices services;
  return services;
}
