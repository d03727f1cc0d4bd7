#include "server/handler_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/platform/thread_name.h"
#include "core/util/cancel.h"

namespace orv::server {

HandlerPool::State::~State() {
  // The last owner may be a pool thread itself, which cannot join itself.
  MutexLock g(mu);
  for (Threads* list : {&all, &done})
    for (Thread& t : *list)
      if (t.thread.joinable()) t.thread.detach();
}

HandlerPool::Threads HandlerPool::State::take_done() {
  Threads out;
  out.swap(done);
  return out;
}

HandlerPool::HandlerPool(double idle_seconds) : state_(std::make_shared<State>()) {
  state_->idle_seconds = idle_seconds;
}

HandlerPool::~HandlerPool() { stop(); }

bool HandlerPool::run(std::function<void()> job) {
  Threads ended;
  bool started = true;
  {
    MutexLock g(state_->mu);
    if (state_->stopping) return false;
    ended = state_->take_done();
    if (!state_->idle.empty()) {
      Waiting* w = state_->idle.back();
      state_->idle.pop_back();
      w->job = std::move(job);
      w->cv.notify_one();
    } else {
      // Started under the lock, so that a stop never misses a thread that is
      // just being made (the new thread takes the lock only after its job).
      auto me = state_->all.emplace(state_->all.end());
      try {
        me->thread = std::thread(work, state_, me, std::move(job));
        ++state_->threads;
      } catch (const std::system_error&) {
        state_->all.erase(me);
        started = false;
      }
    }
  }
  for (Thread& t : ended) t.thread.join();
  return started;
}

void HandlerPool::stop() {
  MutexLock g(state_->mu);
  state_->stopping = true;
  for (Waiting* w : state_->idle) w->cv.notify_one();
}

bool HandlerPool::stop_and_join(double timeout) {
  auto deadline = CondVar::Clock::now() +
                  std::chrono::duration_cast<CondVar::Clock::duration>(std::chrono::duration<double>(timeout));
  Threads ended;
  bool all = true;
  {
    MutexLock g(state_->mu);
    state_->stopping = true;
    for (Waiting* w : state_->idle) w->cv.notify_one();
    while (state_->threads != 0)
      if (!state_->ended.wait_until(state_->mu, deadline)) break;
    all = state_->threads == 0;
    ended = state_->take_done();
  }
  for (Thread& t : ended) t.thread.join();
  return all;
}

int HandlerPool::threads() const {
  MutexLock g(state_->mu);
  return state_->threads;
}

int HandlerPool::waiting() const {
  MutexLock g(state_->mu);
  return static_cast<int>(state_->idle.size());
}

void HandlerPool::work(std::shared_ptr<State> s, Threads::iterator self, std::function<void()> job) {
  platform::name_this_thread("handler");
  // A stop of the pool ends the handler's outside requests and waits.
  CancelScope cancel([st = s.get()] {
    MutexLock g(st->mu);
    return st->stopping;
  });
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
      s->done.splice(s->done.end(), s->all, self);
      s->ended.notify_all();
      return;
    }
    job = std::move(me.job);
    me.job = nullptr;
  }
}

}  // namespace orv::server
