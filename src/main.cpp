#include <malloc.h>

#include <string>
#include <vector>

#include "app/ServiceRunner.h"
#include "pages/PageRegistry.h"

int main(int argc, char** argv) {
  // glibc gives threads that meet in the allocator arenas of their own, up to eight per core,
  // each keeping the memory freed in it; the server's many handler threads spread its heap over
  // dozens of them. Two arenas took less memory and less processor time in the load run than
  // that, and than mimalloc or jemalloc. Set before the first thread starts.
  mallopt(M_ARENA_MAX, 2);
  pages::RegisterPages();
  return app::Main(std::vector<std::string>(argv + 1, argv + argc), [](web::Session& session) {
    return pages::CreatePage(pages::kStartPage, session);
  });
}
