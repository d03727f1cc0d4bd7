// The data folder's lock: a second holder is refused and reads the running
// program's port; the lock is free again once its holder lets go.
#include "core/util/instance_lock.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace orv {
namespace {

TEST(InstanceLock, ASecondHolderIsRefusedAndReadsThePort) {
  test::Sandbox box;
  const auto file = box.data() / "orvane.lock";
  int port = -1;
  auto held = InstanceLock::take(file, 0, port);
  ASSERT_TRUE(held);
  EXPECT_EQ(port, 0);
  held->set_port(18841);
  held->set_port(8765);  // rewritten whole, not appended
  EXPECT_EQ(InstanceLock::take(file, 0.3, port), nullptr);
  EXPECT_EQ(port, 8765);
  held.reset();
  EXPECT_TRUE(InstanceLock::take(file, 0, port));
  EXPECT_EQ(port_in_lock_text("123456\n"), 0);
  EXPECT_EQ(port_in_lock_text("garbage"), 0);
}

}  // namespace
}  // namespace orv
