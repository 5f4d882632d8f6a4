#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/scratch_folder.h"

extern char** environ;

namespace gravenholt::testing {

inline std::filesystem::path source_folder() { return GRAVENHOLT_SOURCE_DIR; }

// Bytes that compress badly, so a payload is about as large as its file.
inline std::string noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// The null-terminated argv that posix_spawn takes, pointing into `arguments`.
inline std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Starts a program with an argument vector (no shell) and waits for it; returns its exit code,
// or -1 when it could not be started or did not exit normally.
inline int run_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = argument_vector(arguments);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#ifdef GRAVENHOLT_MANIFEST_CHECK
// Publishes the release in `source` into `output` with tools/publish, which checks it with the
// files.xml checker of this build; throws when it refuses. A target that publishes defines
// GRAVENHOLT_MANIFEST_CHECK as the checker's path ($<TARGET_FILE:files-manifest-check>).
inline void publish_release(const std::filesystem::path& source, const std::filesystem::path& output,
                            const std::string& release, const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments{"env", "GRAVENHOLT_MANIFEST_CHECK=" GRAVENHOLT_MANIFEST_CHECK,
                                     GRAVENHOLT_TEST_PYTHON, (source_folder() / "tools/publish").string(),
                                     source.string(), output.string(), "--release", release};
  arguments.insert(arguments.end(), options.begin(), options.end());
  if (run_program(arguments) != 0) throw std::runtime_error("tools/publish failed for " + source.string());
}
#endif

// Makes a test authority and a certificate for localhost and 127.0.0.1 in `folder` (ca.pem,
// ca.key, server.pem, server.key) and returns the folder.
inline std::filesystem::path make_test_ca(const std::filesystem::path& folder) {
  if (run_program({(source_folder() / "tests/publisher/make-test-ca.sh").string(), folder.string()}) != 0)
    throw std::runtime_error("make-test-ca.sh failed for " + folder.string());
  return folder;
}

struct LoopbackReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// One request from the test's side, never following redirects, given up after 60 s. `headers`
// are "Name: value" lines; `ca_file` is an extra authority to trust for https; `received`, when
// given, follows the count of body bytes received so far while the request runs.
inline LoopbackReply loopback_fetch(const std::string& url, const std::vector<std::string>& headers = {},
                                    const std::filesystem::path& ca_file = {}, const std::string& method = "GET",
                                    const std::string& body = {}, std::atomic<curl_off_t>* received = nullptr) {
  LoopbackReply reply;
  CURL* curl = ::curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
  curl_slist* header_list = nullptr;
  for (const std::string& header : headers) header_list = ::curl_slist_append(header_list, header.c_str());
  auto append = +[](char* data, size_t size, size_t count, void* target) -> size_t {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
  };
  ::curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  ::curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST") {
    ::curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    ::curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  ::curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  ::curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  ::curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (received != nullptr) {
    auto follow = +[](void* target, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
      static_cast<std::atomic<curl_off_t>*>(target)->store(now);
      return 0;
    };
    ::curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    ::curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, follow);
    ::curl_easy_setopt(curl, CURLOPT_XFERINFODATA, received);
  }
  // A busy machine may keep the servers waiting for a while; a control request is never slow on purpose.
  ::curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
  ::curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!ca_file.empty()) ::curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  reply.code = ::curl_easy_perform(curl);
  ::curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  ::curl_slist_free_all(header_list);
  ::curl_easy_cleanup(curl);
  return reply;
}

// Three download sources on 127.0.0.1 served by tests/publisher/serve.py, with per-server,
// per-path faults and a log of every request. Servers are numbered 0, 1 and 2.
class LoopbackPublisher {
 public:
  // One root shared by the three servers, or three roots, one each. A `tls_folder` from
  // make_test_ca serves https; without it the servers speak plain http. Without `fixed_ports` the
  // system picks free ones.
  explicit LoopbackPublisher(const std::vector<std::filesystem::path>& roots,
                             const std::filesystem::path& tls_folder = {}, const std::vector<int>& fixed_ports = {}) {
    const std::filesystem::path ports_file = work_.path() / "ports.json";
    const std::filesystem::path log_file = work_.path() / "serve.log";
    std::vector<std::string> arguments{GRAVENHOLT_TEST_PYTHON, (source_folder() / "tests/publisher/serve.py").string(),
                                       "--ports-file", ports_file.string()};
    for (const std::filesystem::path& root : roots) arguments.insert(arguments.end(), {"--root", root.string()});
    if (!fixed_ports.empty()) {
      std::string list;
      for (int port : fixed_ports) list += (list.empty() ? "" : ",") + std::to_string(port);
      arguments.insert(arguments.end(), {"--ports", list});
    }
    if (!tls_folder.empty())
      arguments.insert(arguments.end(), {"--tls-cert", (tls_folder / "server.pem").string(), "--tls-key",
                                         (tls_folder / "server.key").string()});
    start(arguments, log_file);

    // Bounded: a minute for Python to start and bind four sockets, however busy the machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(ports_file)) {
      int status = 0;
      const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (ended || std::chrono::steady_clock::now() > deadline) {
        if (ended) pid_ = -1;
        stop();
        std::stringstream log;
        log << std::ifstream(log_file).rdbuf();
        throw std::runtime_error("the loopback publisher did not start: " + log.str());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const nlohmann::json ports = nlohmann::json::parse(std::ifstream(ports_file));
    const std::string scheme = tls_folder.empty() ? "http" : "https";
    for (std::size_t server = 0; server < base_urls_.size(); ++server)
      base_urls_[server] = scheme + "://127.0.0.1:" + std::to_string(ports.at("servers").at(server).get<int>()) + "/";
    control_url_ = "http://127.0.0.1:" + std::to_string(ports.at("control").get<int>());
  }

  ~LoopbackPublisher() { stop(); }

  LoopbackPublisher(const LoopbackPublisher&) = delete;
  LoopbackPublisher& operator=(const LoopbackPublisher&) = delete;

  // "http://127.0.0.1:PORT/" (or https), ending in "/" like the program's source bases.
  const std::string& base_url(std::size_t server) const { return base_urls_.at(server); }

  // `path` is the request path as sent, percent-encoding included ("/files.xml"), or "*" for
  // every path of the server; a null fault clears. The fault keys are listed in serve.py.
  void set_fault(std::size_t server, const std::string& path, const nlohmann::json& fault) {
    control("POST", "/faults", {{"server", server}, {"path", path}, {"fault", fault}});
  }

  // Lets every stalled response go on.
  void release_stalls() { control("POST", "/release", nlohmann::json::object()); }

  // Clears every fault and the request log.
  void reset() { control("POST", "/reset", nlohmann::json::object()); }

  // Every request so far, in arrival order: {"server", "method", "path", "headers", "status"},
  // header names in lower case.
  nlohmann::json requests() const { return control("GET", "/requests", nullptr); }

 private:
  void start(const std::vector<std::string>& arguments, const std::filesystem::path& log_file) {
    int input[2];
    // Only the child gets the reading end; the writing end stays with this object alone, so
    // its closing (or this process ending) tells the servers to stop.
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv = argument_vector(arguments);
    const int error = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    input_ = input[1];
    if (error != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " GRAVENHOLT_TEST_PYTHON ": error " + std::to_string(error));
    }
  }

  // Closes the servers' input and reaps them; after 5 s they are killed.
  void stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ <= 0) return;
    int status = 0;
    for (int tries = 0; tries < 500; ++tries) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (tries == 499) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    pid_ = -1;
  }

  nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body) const {
    const LoopbackReply reply = loopback_fetch(control_url_ + path, {"Content-Type: application/json"}, {}, method,
                                               body.is_null() ? "" : body.dump());
    if (reply.code != CURLE_OK || reply.status != 200)
      throw std::runtime_error("publisher control " + path + " failed: " + std::to_string(reply.status) + " " +
                               reply.body);
    return nlohmann::json::parse(reply.body);
  }

  ScratchFolder work_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::array<std::string, 3> base_urls_;
  std::string control_url_;
};

}  // namespace gravenholt::testing
