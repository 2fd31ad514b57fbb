// The handler pool on its own, while threads keep starting and ending: 64 chains of handlers on
// 8 contexts, each handler posting the next of its chain to the chain's context, as the requests
// of one connection follow one another. Every 20th handler waits 30 ms in a BlockingScope and
// every 20th overruns (30 ms without one); the others work for 20 µs. Prints the handlers run per
// second, the delay from posting a short handler to its start (p50, p99, max) and the time that
// entering and leaving a BlockingScope takes (p99, max): both grow when handlers queue on the
// pool's own bookkeeping.
// Run: workers-bench [SECONDS]
#include <utility>
// <utility> first: Boost 1.74's Asio needs it under C++20.
#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "web/BlockingScope.h"
#include "web/Workers.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kContexts = 8;
constexpr int kChains = 64;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void Spin(Clock::duration work) {
  const auto end = Clock::now() + work;
  while (Clock::now() < end) {
  }
}

class Chain {
 public:
  Chain(boost::asio::io_context& context, const std::atomic<bool>& stopping,
        std::atomic<int>& running)
      : context_(context), stopping_(stopping), running_(running) {}

  void Post() {
    boost::asio::post(context_, [this, posted = Clock::now()] { Step(posted); });
  }

  std::vector<double> delays, scopes;  // ms
  uint64_t steps = 0;

 private:
  void Step(Clock::time_point posted) {
    web::Workers::Handling handling;
    const auto start = Clock::now();
    switch (++steps % 20) {
      case 7: {
        std::optional<web::BlockingScope> scope(std::in_place);
        const auto entered = Clock::now();
        std::this_thread::sleep_for(30ms);
        const auto leaving = Clock::now();
        scope.reset();
        scopes.push_back(Ms(entered - start + (Clock::now() - leaving)));
        break;
      }
      case 17:
        std::this_thread::sleep_for(30ms);
        break;
      default:
        delays.push_back(Ms(start - posted));
        Spin(20us);
    }
    if (stopping_) {
      --running_;
    } else {
      Post();
    }
  }

  boost::asio::io_context& context_;
  const std::atomic<bool>& stopping_;
  std::atomic<int>& running_;
};

double At(std::vector<double>& values, double share) {
  std::sort(values.begin(), values.end());
  return values.empty()
             ? 0
             : values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  web::Workers workers(kContexts, 256, 25ms);  // as the server has them
  std::atomic<bool> stopping{false};
  std::atomic<int> running{kChains};
  std::vector<std::unique_ptr<Chain>> chains;
  for (int i = 0; i < kChains; ++i)
    chains.push_back(std::make_unique<Chain>(workers.Next(), stopping, running));
  workers.Start();
  for (auto& chain : chains) chain->Post();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stopping = true;
  while (running > 0) std::this_thread::sleep_for(1ms);
  workers.Stop();
  workers.Join();

  std::vector<double> delays, scopes;
  uint64_t steps = 0;
  for (auto& chain : chains) {
    delays.insert(delays.end(), chain->delays.begin(), chain->delays.end());
    scopes.insert(scopes.end(), chain->scopes.begin(), chain->scopes.end());
    steps += chain->steps;
  }
  std::printf("%d chains on %d contexts, %d s: %.0f handlers/s\n", kChains, kContexts, seconds,
              static_cast<double>(steps) / seconds);
  std::printf("short handler, post to start, ms: p50 %.3f  p99 %.3f  max %.1f\n", At(delays, 0.5),
              At(delays, 0.99), At(delays, 1));
  std::printf("entering and leaving a BlockingScope, ms: p99 %.3f  max %.1f\n", At(scopes, 0.99),
              At(scopes, 1));
  return 0;
}
