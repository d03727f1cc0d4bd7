// An advisory lock on a file, shared with other processes: the running
// program and a due-notice run started by a scheduled task serialise their
// changes of the same stored file through it.
//
// The lock lives on a file of its own beside the store ("journal.json.lock"
// beside "journal.json"), because the store itself is replaced by a rename
// at every write. The lock file is created when missing and never removed;
// its content is empty. The system releases the lock when its holder ends,
// also when the holder crashes.
//
// Linux: flock on the lock file. Windows: LockFileEx on its first byte.
// Both conflict between two holders of the same process too, but callers
// keep an in-process mutex of their own as well.
//
// Thread safety: one FileLock object belongs to one thread.
#pragma once

#include <filesystem>

namespace orv {

class FileLock {
 public:
  // Opens (creating it and its folder when missing) and locks the file,
  // waiting as long as another holder keeps it. Throws std::system_error
  // when the file cannot be opened or locked.
  explicit FileLock(const std::filesystem::path& lock_file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  void* handle_ = nullptr;  // the open file: a descriptor or a HANDLE
};

}  // namespace orv
