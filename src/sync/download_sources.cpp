/*
 * Turns a download source setting into request URLs by appending the path to base addresses from
 * the build settings; Auto yields all three bases in a fixed order, and any other source yields
 * its one base. Display names go by which base an address begins with.
 */
#include "src/sync/download_sources.h"

#include <array>

#include "build_settings.h"

namespace gravenholt {
namespace {

struct Base {
  std::string_view address;
  std::string_view display_name;
};

constexpr Base cdn{build::source_cdn, "Bunny CDN"};
constexpr Base vps{build::source_vps, "VPS"};
constexpr Base mirror{build::source_mirror, "Yandex CDN"};

std::vector<Base> bases_of(DownloadSource source) {
  switch (source) {
    case DownloadSource::Cdn: return {cdn};
    case DownloadSource::Vps: return {vps};
    case DownloadSource::Yandex: return {mirror};
    case DownloadSource::Auto: break;
  }
  // Auto breaks out of the switch to reach the full list.
  return {cdn, vps, mirror};
}

}  // namespace

std::vector<std::string> build_source_urls(DownloadSource source, std::string_view path) {
  std::vector<std::string> urls;
  for (const Base& base : bases_of(source)) urls.push_back(std::string(base.address) + std::string(path));
  return urls;
}

std::string source_display_name(std::string_view address) {
  // Bases are tried in the same order, and the first prefix match wins.
  for (const Base& base : {cdn, vps, mirror}) {
    if (address.starts_with(base.address)) return std::string(base.display_name);
  }
  return "other source";
}

}  // namespace gravenholt
