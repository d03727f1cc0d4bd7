#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

#include "core/util/fs.h"
#include "core/util/instance_lock.h"

namespace orv {

namespace {

int fd_of(void* h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

std::string text_of(int fd) {
  std::string out;
  char buf[64];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n > 0) out.assign(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::take(const std::filesystem::path& file, double grace,
                                                 int& holder_port) {
  holder_port = 0;
  if (file.has_parent_path()) create_private_dirs(file.parent_path());
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<InstanceLock>(new InstanceLock(reinterpret_cast<void*>(static_cast<intptr_t>(fd))));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      int saved = errno;
      ::close(fd);
      throw std::system_error(saved, std::generic_category(), "flock " + file.string());
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  holder_port = port_in_lock_text(text_of(fd));
  ::close(fd);
  return nullptr;
}

InstanceLock::~InstanceLock() { ::close(fd_of(handle_)); }

void InstanceLock::set_port(int port) {
  std::string text = std::to_string(port) + "\n";
  int fd = fd_of(handle_);
  if (::ftruncate(fd, 0) != 0) return;
  ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
  (void)ignored;
}

}  // namespace orv
