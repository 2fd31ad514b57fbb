#include <malloc.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/ServiceRunner.h"
#include "pages/PageRegistry.h"

int main(int argc, char** argv) {
  // glibc gives threads that meet in the allocator arenas of their own, up to eight per core,
  // each keeping the memory freed in it; the server's many handler threads spread its heap over
  // dozens of them. Two per core took about as little memory in the load run as two in all (and
  // less than mimalloc or jemalloc), without queueing the handlers of a busy server on the
  // arenas' locks. Set before the first thread starts.
  mallopt(M_ARENA_MAX, 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  // Buffers of a megabyte or more (report results, their sorting, exports) get mappings of their
  // own and go back to the system when freed. Left alone, glibc raises this threshold to the
  // largest buffer freed so far and keeps such buffers in its heaps afterwards.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  pages::RegisterPages();
  return app::Main(std::vector<std::string>(argv + 1, argv + argc), [](web::Session& session) {
    return pages::CreatePage(pages::kStartPage, session);
  });
}
