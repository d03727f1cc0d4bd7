#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/util/file_lock.h"

namespace orv {

FileLock::FileLock(const std::filesystem::path& lock_file) {
  if (lock_file.has_parent_path()) std::filesystem::create_directories(lock_file.parent_path());
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + lock_file.string());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int saved = errno;
    ::close(fd);
    throw std::system_error(saved, std::generic_category(), "flock " + lock_file.string());
  }
  handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  ::close(static_cast<int>(reinterpret_cast<intptr_t>(handle_)));
}

}  // namespace orv
