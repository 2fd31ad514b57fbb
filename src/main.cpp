#include <string>
#include <vector>

#include "app/ServiceRunner.h"
#include "pages/PageRegistry.h"

int main(int argc, char** argv) {
  pages::RegisterPages();
  return app::Main(std::vector<std::string>(argv + 1, argv + argc), [](web::Session& session) {
    return pages::CreatePage(pages::kStartPage, session);
  });
}
