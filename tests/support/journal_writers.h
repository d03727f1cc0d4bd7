// Threads adding and updating journal entries at once: what the journal's
// lock must serialise, on every system.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "core/journal/journal.h"
#include "support/sample_contract.h"

namespace orv::test {

// `threads` threads each add `each` entries of the sample contract and
// update each one's sold_price right after adding it.
inline void add_and_update_from_threads(journal::Journal& journal, int threads, int each) {
  Json contract = sample_contract();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = 0; i < each; ++i) {
        std::string id = journal.add(contract, Json(), nullptr)["id"];
        journal.update(id, {{"sold_price", i}});
      }
    });
  for (auto& th : pool) th.join();
}

}  // namespace orv::test
