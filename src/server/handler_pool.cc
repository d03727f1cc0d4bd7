#include "server/handler_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace orv::server {

HandlerPool::HandlerPool(double idle_seconds) : state_(std::make_shared<State>()) {
  state_->idle_seconds = idle_seconds;
}

HandlerPool::~HandlerPool() { stop(); }

bool HandlerPool::run(std::function<void()> job) {
  {
    MutexLock g(state_->mu);
    if (state_->stopping) return false;
    if (!state_->idle.empty()) {
      Waiting* w = state_->idle.back();
      state_->idle.pop_back();
      w->job = std::move(job);
      w->cv.notify_one();
      return true;
    }
    ++state_->threads;
  }
  try {
    std::thread(work, state_, std::move(job)).detach();
  } catch (const std::system_error&) {
    MutexLock g(state_->mu);
    --state_->threads;
    return false;
  }
  return true;
}

void HandlerPool::stop() {
  MutexLock g(state_->mu);
  state_->stopping = true;
  for (Waiting* w : state_->idle) w->cv.notify_one();
}

int HandlerPool::threads() const {
  MutexLock g(state_->mu);
  return state_->threads;
}

int HandlerPool::waiting() const {
  MutexLock g(state_->mu);
  return static_cast<int>(state_->idle.size());
}

void HandlerPool::work(std::shared_ptr<State> s, std::function<void()> job) {
  Waiting me;
  for (;;) {
    job();
    job = nullptr;
    MutexLock lk(s->mu);
    if (!s->stopping) {
      s->idle.push_back(&me);
      auto deadline = CondVar::Clock::now() + std::chrono::duration_cast<CondVar::Clock::duration>(
                                                  std::chrono::duration<double>(s->idle_seconds));
      while (!me.job && !s->stopping && CondVar::Clock::now() < deadline) me.cv.wait_until(s->mu, deadline);
      if (!me.job) s->idle.erase(std::find(s->idle.begin(), s->idle.end(), &me));
    }
    if (!me.job) {
      --s->threads;
      return;
    }
    job = std::move(me.job);
    me.job = nullptr;
  }
}

}  // namespace orv::server
