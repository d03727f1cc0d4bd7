#include <pthread.h>

#include "core/platform/thread_name.h"

namespace orv::platform {

void name_this_thread(std::string_view what) {
  std::string name = std::string(kThreadPrefix) + std::string(what);
  // Linux takes 15 bytes and a terminating zero; a cut UTF-8 sequence is
  // harmless in a thread's name.
  if (name.size() > 15) name.resize(15);
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace orv::platform
