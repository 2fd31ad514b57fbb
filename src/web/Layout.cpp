/*
 * Turns layout files into component trees. LoadLayout resolves a file name against the forms
 * folder, parses the JSON once and caches it under a mutex by resolved path and write time.
 * CreateComponent looks up an entry's "type" in a factory table, builds the component under its
 * "name", lets it configure itself from the entry, loads any picture stored with it, and then
 * builds its "children" recursively in array order. Cached layouts are handed out as shared const
 * JSON, so a caller keeps a valid layout even after a changed file replaces its cache entry.
 */
#include "web/Layout.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/ProgramFolder.h"
#include "base/TextEncoding.h"
#include "base/TextFile.h"
#include "web/Chart.h"
#include "web/Edits.h"
#include "web/Grid.h"
#include "web/Labels.h"
#include "web/Lists.h"
#include "web/Media.h"
#include "web/Pictures.h"
#include "web/Region.h"
#include "web/Selectors.h"
#include "web/Timer.h"

namespace web {
namespace {

// One parsed layout together with the file's write time at parse. A later load that sees any other
// write time, whether newer or older, parses the file again.
struct CachedLayout {
  std::filesystem::file_time_type written;
  std::shared_ptr<const nlohmann::json> layout;
};

// Guards `cache`. LoadLayout holds it from lookup through reading, parsing and storing, so
// concurrent loads run one at a time. Entries are keyed by the resolved path, so a relative name
// and its absolute form share one entry.
std::mutex cacheLock;
std::map<std::string, CachedLayout> cache;

using Factory = std::function<std::unique_ptr<Component>(const std::string&)>;

// A factory that builds a T under the given name. T must be constructible from the name alone,
// which the components get by inheriting their base's constructors.
template <class T>
Factory Make() {
  return [](const std::string& name) { return std::make_unique<T>(name); };
}

const std::map<std::string, Factory>& Factories() {
  // A function-local static, so it is built once on first use, and the language makes that first
  // use thread-safe. Lookups match the layout's "type" text exactly, case included.
  static const std::map<std::string, Factory> kFactories = {{"Region", Make<Region>()},
                                                            {"Label", Make<Label>()},
                                                            {"Link", Make<Link>()},
                                                            {"Button", Make<Button>()},
                                                            {"Edit", Make<Edit>()},
                                                            {"CheckBox", Make<CheckBox>()},
                                                            {"RadioGroup", Make<RadioGroup>()},
                                                            {"ComboBox", Make<ComboBox>()},
                                                            {"DateSelector", Make<DateSelector>()},
                                                            {"TimeEdit", Make<TimeEdit>()},
                                                            {"CheckList", Make<CheckList>()},
                                                            {"Image", Make<Image>()},
                                                            {"Timer", Make<Timer>()},
                                                            {"MediaPlayer", Make<MediaPlayer>()},
                                                            {"Grid", Make<Grid>()},
                                                            {"Chart", Make<Chart>()}};
  return kFactories;
}

// Pictures stored with a layout lie beside it, relative to the forms folder.
void LoadLayoutPicture(Component& component, const nlohmann::json& entry) {
  // Without a "picture" key nothing is loaded. The value is appended to the forms folder, so it is
  // a path relative to it. Only Image and Grid use it; the key is ignored on every other type.
  if (!entry.contains("picture")) return;
  const std::string path = FormsFolder() + entry["picture"].get<std::string>();
  if (auto* image = dynamic_cast<Image*>(&component)) image->LoadPicture(path);
  if (auto* grid = dynamic_cast<Grid*>(&component)) grid->PictureUrl = Pictures::LoadFile(path);
}

}  // namespace

std::string FormsFolder() {
  const std::string installed = base::ProgramFolder() + "forms/";
  // Checked on every call, so an installed forms folder takes over as soon as it exists.
  if (std::filesystem::is_directory(installed)) return installed;
  return BRIMCADE_SOURCE_FORMS;
}

std::shared_ptr<const nlohmann::json> LoadLayout(const std::string& fileName) {
  // FormsFolder ends in '/', so plain concatenation gives e.g. "forms/Main.json" under the program
  // folder.
  const std::string path =
      std::filesystem::path(fileName).is_absolute() ? fileName : FormsFolder() + fileName;
  std::error_code error;
  // The error_code overload keeps filesystem failures from throwing here. A missing file becomes
  // the "not found" runtime_error; any other failure becomes FileReadError with the system error
  // value.
  const auto written = std::filesystem::last_write_time(path, error);
  const auto missing = [&] { return std::runtime_error("Layout " + fileName + " not found."); };
  if (error == std::errc::no_such_file_or_directory) throw missing();
  if (error) throw base::FileReadError(path, error.value());
  // The write time is read before locking, so the cached copy is compared against the time taken
  // just before this call.
  std::lock_guard<std::mutex> guard(cacheLock);
  const auto found = cache.find(path);
  if (found != cache.end() && found->second.written == written) return found->second.layout;
  const auto bytes = base::ReadFileBytes(path);
  // A read that yields nothing counts as missing, for instance a file removed between the time
  // check and the read.
  if (!bytes) throw missing();
  auto layout = std::make_shared<nlohmann::json>(
      nlohmann::json::parse(base::WithoutByteOrderMark(*bytes), nullptr, false));
  // The layout must be a JSON object because its readers take named members such as "components",
  // "title" and "width" from it.
  if (layout->is_discarded() || !layout->is_object()) {
    throw std::runtime_error("Layout " + fileName + " is not valid.");
  }
  // Replaces any older entry. Callers still holding the old shared_ptr keep their copy.
  cache[path] = {written, layout};
  return layout;
}

std::unique_ptr<Component> CreateComponent(const nlohmann::json& entry) {
  // `at` and `get` throw nlohmann exceptions when "type" or "name" is missing or not a string. An
  // unknown type throws runtime_error before anything is built.
  const std::string type = entry.at("type").get<std::string>();
  const auto factory = Factories().find(type);
  if (factory == Factories().end()) throw std::runtime_error("Unknown component type " + type);
  auto component = factory->second(entry.at("name").get<std::string>());
  // Configure sees the whole entry, children included. The picture is loaded after it, and the
  // children are added only after both.
  component->Configure(entry);
  LoadLayoutPicture(*component, entry);
  for (const auto& child : entry.value("children", nlohmann::json::array())) {
    component->Add(CreateComponent(child));
  }
  return component;
}

}  // namespace web
