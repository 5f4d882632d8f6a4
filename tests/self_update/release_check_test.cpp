/*
 * Tests the launcher's release check by publishing update manifests at the fixture's sources (cdn,
 * vps, mirror), running one check through check_launcher_update_once or the hourly loop, and
 * reading back the shared state, the paths requested, the log lines and the app events. Each check
 * reads the download source from the locked state, asks the chosen sources for a manifest, and
 * records a pending release, an up-to-date flag or the last failure text. Tests that run several
 * checks in a loop rebuild the state with make_state, and some also reset the publisher, so that
 * one case's result cannot leak into the next.
 */
#include <chrono>
#include <thread>

#include "build_settings.h"
#include "src/self_update/release_check/release_check_tasks.h"
#include "tests/self_update/self_update_fixture.h"

namespace gravenholt::testing {
namespace {

using json = nlohmann::json;

// 64 hex characters, the length of a SHA-256 digest written in hex, so manifests built from it
// carry a well-formed checksum.
const std::string digest(64, 'e');

// Serialises a manifest with the given version and the shared digest; the "url" key is written
// only when an address is passed, which leaves the check to derive its default download address.
std::string document(const std::string& version, std::optional<std::string> url = std::nullopt) {
  json object{{"version", version}, {"sha256", digest}};
  if (url) object["url"] = *url;
  return object.dump();
}

class ReleaseCheck : public SelfUpdateTest {
 protected:
  // Sets the source under the state lock and releases it before checking, because the check takes
  // the same lock itself.
  void check(DownloadSource source) {
    state->lock()->download_source = source;
    check_launcher_update_once(app, state);
  }

  // Each accessor locks the state separately, so two calls in one expression read two separate
  // snapshots.
  std::optional<LauncherUpdateInfo> pending() { return state->lock()->launcher_update; }
  std::optional<std::string> failure() { return state->lock()->launcher_update_error; }
  bool up_to_date() { return state->lock()->launcher_up_to_date; }
};

TEST_F(ReleaseCheck, FindsTheSecondDocumentNameAfterA404AndDownloadsFromTheUpdateServerByDefault) {
  // Only the second document name is published, so the VPS answers 404 for the first; a null
  // sha256 yields a release with no checksum.
  publish(vps, "gravenholt-launcher.json", R"({"version":"0.8.0","sha256":null})");
  check(DownloadSource::Vps);
  ASSERT_TRUE(pending().has_value());
  EXPECT_EQ(pending()->version, "0.8.0");
  // With no "url" in the manifest, the address defaults to the updater executable under the
  // answering source's base.
  EXPECT_EQ(pending()->url, base(vps) + "gravenholt-updater.exe");
  EXPECT_TRUE(pending()->fallback_urls.empty());
  EXPECT_FALSE(pending()->sha256.has_value());
  EXPECT_FALSE(up_to_date());
  EXPECT_FALSE(failure().has_value());
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/v2/gravenholt-updater.json", "/v2/gravenholt-launcher.json"}));
  EXPECT_EQ(log_messages(), std::vector<std::string>{"Launcher version check succeeded: remote=0.8.0, installed=" +
                                                     std::string(build::version) + ", update_available=true"});
  EXPECT_EQ(app.events().back().payload["launcherUpdate"]["version"], "0.8.0");
}

// The VPS manifest's address sits under the VPS base, so it is rebased onto each source's base:
// the first row (cdn) becomes the main address and the rest become fallbacks, even for the mirror
// that gave no answer.
TEST_F(ReleaseCheck, KeepsTheHighestVersionAcrossTheSourcesAndRebasesItsAddressInRowOrder) {
  publish(cdn, "gravenholt-updater.json", document("0.7.2"));
  publish(vps, "gravenholt-updater.json", document("0.7.3", base(vps) + "releases/updater-0.7.3.exe"));
  // The mirror answers with redirects without end: no answer at all.
  publisher->set_fault(mirror, "/client/gravenholt-updater.json", {{"redirect", base(mirror) + "gravenholt-updater.json"}});
  check(DownloadSource::Auto);
  ASSERT_TRUE(pending().has_value());
  EXPECT_EQ(pending()->version, "0.7.3");
  EXPECT_EQ(pending()->url, base(cdn) + "releases/updater-0.7.3.exe");
  EXPECT_EQ(pending()->fallback_urls,
            (std::vector<std::string>{base(vps) + "releases/updater-0.7.3.exe", base(mirror) + "releases/updater-0.7.3.exe"}));
  EXPECT_EQ(pending()->sha256, digest);
  EXPECT_FALSE(failure().has_value());
}

// Neither address lies under a known base, so nothing is rebased and no fallbacks are added; the
// CDN wins only because it comes first.
TEST_F(ReleaseCheck, PrefersTheEarlierSourceOfTwoEqualVersions) {
  publish(cdn, "gravenholt-updater.json", document("0.8.0", "https://downloads.example.org/cdn.exe"));
  publish(vps, "gravenholt-updater.json", document("0.8.0", "https://downloads.example.org/vps.exe"));
  check(DownloadSource::Auto);
  ASSERT_TRUE(pending().has_value());
  EXPECT_EQ(pending()->url, "https://downloads.example.org/cdn.exe");
  EXPECT_TRUE(pending()->fallback_urls.empty());
}

TEST_F(ReleaseCheck, ComparesThePublishedVersionWithThisProgramsBySemanticVersioning) {
  // The cases below are written against installed version 0.7.0, so this guard stops them from
  // passing or failing for the wrong reason after a version bump.
  ASSERT_EQ(build::version, "0.7.0");
  const struct {
    std::string version;
    std::optional<std::string> url;
    std::optional<std::string> update;  // the pending version; none: up to date
  } cases[] = {
      {"0.7.0", std::nullopt, std::nullopt},
      {"0.7.0+build.7", std::nullopt, std::nullopt},
      {"0.7.0-rc.1", std::nullopt, std::nullopt},
      {"0.6.9", "http://plain.example.org/old.exe", std::nullopt},
      {"0.7.1-beta.2", std::nullopt, "0.7.1-beta.2"},
      {"0.10.0+nightly", std::nullopt, "0.10.0+nightly"},
  };
  // Cases: build metadata is ignored (0.7.0+build.7 equals 0.7.0), a pre-release sorts below its
  // release (0.7.0-rc.1 < 0.7.0), and numbers compare as numbers (0.10.0 > 0.7.0, where text order
  // would say otherwise). An older 0.6.9 with a plain HTTP address still records no failure.
  for (const auto& [version, url, update] : cases) {
    state = make_state(DownloadSource::Cdn);
    publish(cdn, "gravenholt-updater.json", document(version, url));
    check(DownloadSource::Cdn);
    EXPECT_EQ(pending() ? std::optional(pending()->version) : std::nullopt, update) << version;
    EXPECT_EQ(up_to_date(), !update.has_value()) << version;
    EXPECT_FALSE(failure().has_value()) << version;
  }
  EXPECT_EQ(log_messages().front(), "Launcher version check succeeded: remote=0.7.0, installed=0.7.0, update_available=false");
  EXPECT_EQ(log_messages()[1], "Launcher version check succeeded: remote=0.7.0+build.7, installed=0.7.0, update_available=false");
}

TEST_F(ReleaseCheck, TakesADownloadAddressOutsideTheKnownSourcesAsItIs) {
  const struct {
    std::string url;
    std::string pending_url;
  } cases[] = {
      {"https://downloads.example.org/updater.exe", "https://downloads.example.org/updater.exe"},
      // The prefix test is exact: another spelling of a known base address is not rebased.
      {"HTTPS" + base(vps).substr(5) + "updater.exe", "HTTPS" + base(vps).substr(5) + "updater.exe"},
  };
  // The state is not rebuilt between these cases; each publish overwrites the CDN manifest, and
  // the second check replaces the first check's pending release.
  for (const auto& [url, pending_url] : cases) {
    publish(cdn, "gravenholt-updater.json", document("0.8.0", url));
    check(DownloadSource::Auto);
    ASSERT_TRUE(pending().has_value()) << url << ": " << failure().value_or("");
    EXPECT_EQ(pending()->url, pending_url);
    EXPECT_TRUE(pending()->fallback_urls.empty());
  }
}

// Each case starts with a fresh state, a cleared publisher and no published manifest, so only that
// case's fault or body reaches the check.
TEST_F(ReleaseCheck, RecordsTheLastFailureWhenNoSourceHasAUsableDocument) {
  const std::string address = base(cdn) + "gravenholt-updater.json";
  const struct {
    json fault;  // on the CDN's first document; null: that document holds `body`
    std::string body;
    std::string failure;
  } cases[] = {
      {nullptr, "", "No update source available"},
      {{{"status", 500}}, "", address + ": HTTP status server error (500 Internal Server Error) for url (" + address + ")"},
      {{{"status", 403}}, "", address + ": HTTP status client error (403 Forbidden) for url (" + address + ")"},
      {{{"status", 599}}, "", address + ": HTTP status server error (599 <unknown status code>) for url (" + address + ")"},
      {{{"redirect", "http://127.0.0.1:9/gravenholt-updater.json"}}, "",
       address + ": error following redirect for url (" + address + ")"},
      {nullptr, R"({"version":"0.8.0"} trailing)", address + ": invalid update manifest: error decoding response body"},
      {nullptr, std::string(1024 * 1024 + 1, ' '), address + ": invalid update manifest: error decoding response body"},
      {{{"truncate", 5}}, document("0.8.0"), address + ": invalid update manifest: error decoding response body"},
      {nullptr, document("v0.8.0"), address + ": manifest version is not valid semantic versioning"},
      {nullptr, document("0.8"), address + ": manifest version is not valid semantic versioning"},
      {nullptr, document("0.8.0", ""), address + ": manifest download URL must use HTTPS"},
      {nullptr, document("0.8.0", "http://plain.example.org/updater.exe"), address + ": manifest download URL must use HTTPS"},
  };
  // Cases: no manifest anywhere gives the generic text; HTTP errors and a redirect to an
  // unreachable port report the status or redirect failure; trailing data, a body one byte over 1
  // MiB and a truncated answer all fail decoding; "v0.8.0" and "0.8" are not semantic versions; an
  // empty or HTTP address is rejected.
  for (const auto& [fault, body, expected] : cases) {
    state = make_state(DownloadSource::Cdn);
    publisher->reset();
    std::filesystem::remove(published(cdn) / "gravenholt-updater.json");
    if (!body.empty()) publish(cdn, "gravenholt-updater.json", body);
    if (!fault.is_null()) publisher->set_fault(cdn, "/client/gravenholt-updater.json", fault);
    check(DownloadSource::Cdn);
    EXPECT_EQ(failure(), expected) << fault.dump() << " " << body.substr(0, 40);
    EXPECT_FALSE(up_to_date());
    EXPECT_FALSE(pending().has_value());
    EXPECT_EQ(log_messages().back(), "Launcher version check failed: " + expected);
    // Any answer but 404 settles the source: its second document name is not asked.
    if (!fault.is_null() || !body.empty()) {
      EXPECT_EQ(requested_paths(), std::vector<std::string>{"/client/gravenholt-updater.json"}) << fault.dump();
    }
  }
}

// The CDN fails with 503, yet the mirror's default address is still rebased onto the CDN base,
// because rebasing follows row order rather than which sources answered.
TEST_F(ReleaseCheck, AFailureAtOneSourceDoesNotSpoilAnotherSourcesRelease) {
  publisher->set_fault(cdn, "/client/gravenholt-updater.json", {{"status", 503}});
  publish(mirror, "gravenholt-updater.json", document("0.8.0"));
  check(DownloadSource::Auto);
  ASSERT_TRUE(pending().has_value());
  EXPECT_EQ(pending()->url, base(cdn) + "gravenholt-updater.exe");
  EXPECT_FALSE(failure().has_value());
}

TEST_F(ReleaseCheck, ALaterCheckReplacesOrKeepsThePendingRelease) {
  publish(cdn, "gravenholt-updater.json", document("0.8.0"));
  check(DownloadSource::Cdn);
  ASSERT_TRUE(pending().has_value());

  // A failure leaves the release pending beside its text.
  publisher->set_fault(cdn, "/client/gravenholt-updater.json", {{"status", 502}});
  // Failure text and pending release coexist: the error is recorded without clearing the earlier
  // result.
  check(DownloadSource::Cdn);
  EXPECT_TRUE(pending().has_value());
  EXPECT_FALSE(up_to_date());
  EXPECT_TRUE(failure()->ends_with("(502 Bad Gateway) for url (" + base(cdn) + "gravenholt-updater.json)"));

  // The release withdrawn: nothing pending any more, and the error is gone.
  publisher->reset();
  // Publishing the installed version counts as the release being withdrawn: the next successful
  // check clears both the pending release and the failure.
  publish(cdn, "gravenholt-updater.json", document("0.7.0"));
  check(DownloadSource::Cdn);
  EXPECT_FALSE(pending().has_value());
  EXPECT_TRUE(up_to_date());
  EXPECT_FALSE(failure().has_value());
}

TEST_F(ReleaseCheck, RecordsNothingWhenThePlayerChoseAnotherSourceMeanwhile) {
  publish(cdn, "gravenholt-updater.json", document("0.8.0"));
  // stall_after 0 holds the answer back until release_stalls, which leaves time to change the
  // source while the check is still in flight.
  publisher->set_fault(cdn, "/client/gravenholt-updater.json", {{"stall_after", 0}});
  state->lock()->download_source = DownloadSource::Cdn;
  std::jthread checking([this] { check_launcher_update_once(app, state); });
  while (publisher->requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The source changes after the request has started, so the check finds a different source when
  // it returns and drops its result: no state, events or log lines.
  state->lock()->download_source = DownloadSource::Vps;
  publisher->release_stalls();
  checking.join();
  EXPECT_FALSE(pending().has_value());
  EXPECT_FALSE(failure().has_value());
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(log_messages().empty());
}

// One-shot checks send no user-agent header, while each hourly request names the program with its
// version and sends "cache-control: no-cache".
TEST_F(ReleaseCheck, OneShotChecksSendNoUserAgentAndHourlyChecksNameTheProgram) {
  publish(cdn, "gravenholt-updater.json", document("0.7.0"));
  state->lock()->download_source = DownloadSource::Cdn;
  check_launcher_update_once(app, state);
  ASSERT_EQ(publisher->requests().size(), 1u);
  EXPECT_FALSE(publisher->requests()[0]["headers"].contains("user-agent"));
  publisher->reset();

  // A 200 ms period stands in for the hour, so the loop runs several times within the test.
  const auto period = std::chrono::milliseconds(200);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::chrono::steady_clock::duration> checked_at;
  {
    // Leaving the enclosing block destroys the jthread, which requests a stop and joins, so every
    // request has finished before the checks below.
    std::jthread hourly([&](std::stop_token stop) {
      check_launcher_update_hourly(app, state, {.hourly_period = period}, stop);
    });
    while (app.events().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A busy machine may fit in one more check before the stop reaches the loop.
  const auto requests = publisher->requests();
  ASSERT_GE(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request["headers"]["user-agent"], "Gravenholt-Launcher/" + std::string(build::version));
    EXPECT_EQ(request["headers"]["cache-control"], "no-cache");
  }
  // Three events need three checks with at least two full periods between them, so at least 400 ms
  // must pass.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2 * period);
  EXPECT_GE(std::ranges::count(log_messages(), "Launcher version check succeeded: remote=0.7.0, installed=0.7.0, "
                                               "update_available=false"),
            3);
}

}  // namespace
}  // namespace gravenholt::testing
