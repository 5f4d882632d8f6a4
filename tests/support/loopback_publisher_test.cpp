/*
 * Tests for a loopback publisher that serves published release folders over HTTP or HTTPS and can
 * inject faults. `publish_sample` builds and publishes a small release, and `get` fetches one URL.
 * Each test starts a publisher over one or more roots and fetches through `base_url(server)`. It
 * then checks the reply and the request log that `requests()` returns. Faults are JSON objects set
 * per server and path with `set_fault` and cleared with `nullptr`. Stalls hold a reply until
 * `release_stalls` or their time limit.
 */
#include "tests/support/loopback_publisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace gravenholt::testing {
namespace {

// A published sample release: a common file with a blank in its name and the game's executable.
std::filesystem::path publish_sample(const std::filesystem::path& folder, const std::string& release) {
  // The content carries the release name, so the files of r1 and r2 differ.
  write_file(folder / "source" / release / "common-client/system/l2.exe", "game " + release);
  write_file(folder / "source" / release / "common-client/system/some data.dat", std::string(5000, 'd'));
  const std::filesystem::path output = folder / "published" / release;
  // The published folder holds files.xml and a .zst copy of each file, which the tests below read.
  publish_release(folder / "source" / release, output, release, {"--critical", "common-client/system/l2.exe"});
  return output;
}

LoopbackReply get(const std::string& url, const std::filesystem::path& ca_file = {}) {
  return loopback_fetch(url, {"Cache-Control: no-cache"}, ca_file);
}

TEST(LoopbackPublisherTest, ServesEachRootOnItsServerAndRecordsEveryRequest) {
  ScratchFolder folder;
  const std::filesystem::path first = publish_sample(folder.path(), "r1");
  const std::filesystem::path second = publish_sample(folder.path(), "r2");
  // A server's index is its root's place in this list, so servers 0 and 2 both serve r1.
  LoopbackPublisher publisher({first, second, first});

  const std::vector<std::filesystem::path> served{first, second, first};
  for (std::size_t server = 0; server < 3; ++server) {
    const LoopbackReply reply = get(publisher.base_url(server) + "files.xml");
    EXPECT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, read_file(served[server] / "files.xml")) << server;
  }
  const LoopbackReply payload = get(publisher.base_url(1) + "common-client/system/some%20data.dat.zst");
  EXPECT_EQ(payload.status, 200);
  EXPECT_EQ(payload.body, read_file(second / "common-client/system/some data.dat.zst"));
  EXPECT_EQ(get(publisher.base_url(0) + "missing.zst").status, 404);
  // Encoded dot segments must not climb out of the served root, so this gives 404 rather than a
  // system file.
  EXPECT_EQ(get(publisher.base_url(0) + "%2e%2e/%2e%2e/etc/passwd").status, 404);

  const nlohmann::json requests = publisher.requests();
  // Six requests in the order they were made: three manifests, the payload, then the two misses.
  ASSERT_EQ(requests.size(), 6u);
  for (std::size_t server = 0; server < 3; ++server) {
    EXPECT_EQ(requests[server]["server"], server);
    EXPECT_EQ(requests[server]["method"], "GET");
    EXPECT_EQ(requests[server]["path"], "/files.xml");
    EXPECT_EQ(requests[server]["headers"]["cache-control"], "no-cache");
    EXPECT_EQ(requests[server]["status"], 200);
  }
  EXPECT_EQ(requests[3]["path"], "/common-client/system/some%20data.dat.zst");
  // Entry 4 is missing.zst, the first of the two 404s.
  EXPECT_EQ(requests[4]["status"], 404);

  // `reset` empties the log, so later counts start from zero.
  publisher.reset();
  EXPECT_TRUE(publisher.requests().empty());
}

TEST(LoopbackPublisherTest, InjectsEachFaultOnItsServerAndPathOnly) {
  ScratchFolder folder;
  const std::filesystem::path root = publish_sample(folder.path(), "r1");
  const std::string manifest = read_file(root / "files.xml");
  LoopbackPublisher publisher({root});

  std::string corrupted = manifest;
  // Flipping every bit of the last byte keeps the length but changes the content, as a bad digest
  // would.
  corrupted.back() = static_cast<char>(corrupted.back() ^ 0xFF);
  struct Case {
    const char* name;
    nlohmann::json fault;
    CURLcode code;
    long status;
    std::string body;
  };
  // Truncating to 10 bytes ends the body short of what the reply announced, so curl reports
  // CURLE_PARTIAL_FILE. The redirect comes back as a bare 302 with an empty body because the fetch
  // does not follow it.
  const std::vector<Case> cases{
      {"status", {{"status", 404}}, CURLE_OK, 404, "404 /files.xml\n"},
      {"truncated", {{"truncate", 10}}, CURLE_PARTIAL_FILE, 200, manifest.substr(0, 10)},
      {"oversized", {{"oversize", 3}}, CURLE_OK, 200, manifest + std::string(3, '\0')},
      {"wrong digest", {{"corrupt", true}}, CURLE_OK, 200, corrupted},
      {"other content", {{"body", "<data/>"}}, CURLE_OK, 200, "<data/>"},
      {"redirect", {{"redirect", publisher.base_url(2) + "files.xml"}}, CURLE_OK, 302, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    publisher.set_fault(1, "/files.xml", test.fault);
    const LoopbackReply reply = get(publisher.base_url(1) + "files.xml");
    EXPECT_EQ(reply.code, test.code);
    EXPECT_EQ(reply.status, test.status);
    EXPECT_EQ(reply.body, test.body);
    EXPECT_EQ(get(publisher.base_url(0) + "files.xml").body, manifest);
    EXPECT_EQ(get(publisher.base_url(1) + "common-client/system/l2.exe.zst").status, 200);
    publisher.set_fault(1, "/files.xml", nullptr);
    EXPECT_EQ(get(publisher.base_url(1) + "files.xml").body, manifest);
  }
}

// A fault can chain another with "then" after "for_requests" replies, and "root" swaps which
// folder is served.
TEST(LoopbackPublisherTest, SwitchesContentAfterTheGivenNumberOfRequests) {
  ScratchFolder folder;
  const std::filesystem::path first = publish_sample(folder.path(), "r1");
  const std::filesystem::path second = publish_sample(folder.path(), "r2");
  LoopbackPublisher publisher({first});

  // Every path of server 0: release r1 twice, then a 503 once, then release r2 from then on.
  publisher.set_fault(0, "*",
                      {{"for_requests", 2}, {"then", {{"status", 503}, {"for_requests", 1}, {"then", {{"root", second}}}}}});
  std::vector<std::string> bodies;
  for (int request = 0; request < 5; ++request) bodies.push_back(get(publisher.base_url(0) + "files.xml").body);
  const std::string r1 = read_file(first / "files.xml");
  const std::string r2 = read_file(second / "files.xml");
  EXPECT_EQ(bodies, (std::vector<std::string>{r1, r1, "503 /files.xml\n", r2, r2}));
  // The fault is on server 0 only, so server 1 still serves r1.
  EXPECT_EQ(get(publisher.base_url(1) + "files.xml").body, r1);
}

TEST(LoopbackPublisherTest, StallsUntilReleasedOrItsTimeLimit) {
  ScratchFolder folder;
  const std::filesystem::path root = publish_sample(folder.path(), "r1");
  const std::string manifest = read_file(root / "files.xml");
  LoopbackPublisher publisher({root});

  // After 4 bytes of the body, the reply waits up to 30 seconds.
  publisher.set_fault(0, "/files.xml", {{"stall_after", 4}, {"stall_seconds", 30}});
  // The fetch runs on its own thread because it blocks inside the stall.
  auto stalled = std::async(std::launch::async, [&] { return get(publisher.base_url(0) + "files.xml"); });
  // This polls for up to 5 seconds (500 × 10 ms) until the server has logged the request, so the
  // stall has begun.
  for (int tries = 0; tries < 500 && publisher.requests().empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(publisher.requests().size(), 1u);
  // Still pending after 300 ms shows that the stall holds.
  EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Releasing ends the stall long before its 30-second limit.
  publisher.release_stalls();
  ASSERT_EQ(stalled.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(stalled.get().body, manifest);

  // A stall that trickles: bytes past the stall's point keep coming until the release.
  publisher.set_fault(0, "/files.xml", {{"stall_after", 4}, {"stall_seconds", 30}, {"stall_trickle_ms", 20}});
  std::atomic<curl_off_t> received{0};
  auto trickling = std::async(std::launch::async, [&] {
    // `received` is updated with the bytes that have arrived so far while the fetch runs.
    return loopback_fetch(publisher.base_url(0) + "files.xml", {}, {}, "GET", {}, &received);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // More than 6 bytes means data has passed the 4-byte stall point while it is still in force.
  while (received <= 6 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(received, 6);
  publisher.release_stalls();
  EXPECT_EQ(trickling.get().body, manifest);

  // Nothing releases this stall, so it ends at its 1-second limit; the 900 ms bound leaves room
  // for timer slack.
  publisher.set_fault(0, "/files.xml", {{"stall_after", 0}, {"stall_seconds", 1}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get(publisher.base_url(0) + "files.xml").body, manifest);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

  // The body goes out 3 bytes at a time with 200 ms pauses, and the time bound shows that the
  // pauses happened.
  publisher.set_fault(0, "/files.xml", {{"trickle_bytes", 3}, {"trickle_ms", 200}});
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(get(publisher.base_url(0) + "files.xml").body, manifest);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(590));
}

TEST(LoopbackPublisherTest, ServesHttpsWithTheTestAuthorityAndStopsWithItsOwner) {
  ScratchFolder folder;
  const std::filesystem::path root = publish_sample(folder.path(), "r1");
  const std::filesystem::path ca = make_test_ca(folder.path() / "ca");
  std::string base;
  {
    LoopbackPublisher publisher({root}, ca);
    base = publisher.base_url(2);
    // `rfind` from position 0 is a prefix check: with an authority given, every server is HTTPS on
    // loopback.
    ASSERT_EQ(base.rfind("https://127.0.0.1:", 0), 0u);
    const LoopbackReply trusted = get(base + "files.xml", ca / "ca.pem");
    EXPECT_EQ(trusted.code, CURLE_OK);
    EXPECT_EQ(trusted.body, read_file(root / "files.xml"));
    // Without the test authority, the client cannot verify the server's certificate.
    EXPECT_EQ(get(base + "files.xml").code, CURLE_PEER_FAILED_VERIFICATION);
  }
  // Once the publisher leaves scope, its port is closed and connecting fails.
  EXPECT_EQ(get(base + "files.xml", ca / "ca.pem").code, CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace gravenholt::testing
