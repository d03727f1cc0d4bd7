// One program per data folder: the running program holds a lock on
// "orvane.lock" in its data folder for its whole life, and the file names the
// port its page is served on, so a second start on the same folder finds it.
//
// The lock is taken on a byte far past the file's text, so another process
// can read the port while the lock is held (Windows' byte-range locks keep
// readers off the locked bytes). The system releases the lock when its
// holder ends, also when it crashes; the file itself stays.
//
// Linux: flock. Windows: LockFileEx. Runs that only send due notices take no
// lock.
//
// Thread safety: one object per process, used by one thread.
#pragma once

#include <filesystem>
#include <memory>

namespace orv {

class InstanceLock {
 public:
  // Takes the lock on `file` (creating its folder, private, and the file),
  // trying again for up to `grace` seconds while another process holds it
  // (a program that is just ending). Returns nullptr while another process
  // holds it, with `holder_port` set to the port in the file (0 when it
  // names none). Throws std::system_error when the file cannot be created
  // or opened (a folder that cannot be written).
  static std::unique_ptr<InstanceLock> take(const std::filesystem::path& file, double grace, int& holder_port);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Writes the port of this program's page into the file.
  void set_port(int port);

 private:
  explicit InstanceLock(void* handle) : handle_(handle) {}
  void* handle_;  // the open file: a descriptor or a HANDLE
};

// The port named by a lock file's text; 0 when none.
int port_in_lock_text(const std::string& text);

}  // namespace orv
