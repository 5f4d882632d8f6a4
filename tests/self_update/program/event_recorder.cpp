// Loaded into the real program with LD_PRELOAD: writes down every event the window shell hands
// to its page and every answer it gives to the page's commands, then lets the call go on
// unchanged. Each process writes "<pid>.log" in the folder that GRAVENHOLT_TEST_EVENT_RECORD
// names, one line per call: "event <name> <payload JSON>" or "reply <answer JSON>".
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

void record(const std::string& line) {
  const char* folder = std::getenv("GRAVENHOLT_TEST_EVENT_RECORD");
  if (folder == nullptr) return;
  const std::string file = std::string(folder) + "/" + std::to_string(::getpid()) + ".log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string whole = line + "\n";
  (void)!::write(fd, whole.data(), whole.size());
  ::close(fd);
}

std::string string_member(GVariant* dictionary, const char* key) {
  const gchar* text = nullptr;
  if (dictionary == nullptr || !g_variant_lookup(dictionary, key, "&s", &text)) return {};
  return text;
}

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void webkit_web_view_call_async_javascript_function(WebKitWebView* view, const gchar* body, gssize length,
                                                    GVariant* arguments, const char* world_name,
                                                    const char* source_uri, GCancellable* cancellable,
                                                    GAsyncReadyCallback callback, gpointer user_data) {
  static const auto real = next_definition<decltype(&webkit_web_view_call_async_javascript_function)>(
      "webkit_web_view_call_async_javascript_function");
  if (arguments != nullptr) g_variant_ref_sink(arguments);
  const std::string event = string_member(arguments, "event");
  if (!event.empty()) record("event " + event + " " + string_member(arguments, "payload"));
  real(view, body, length, arguments, world_name, source_uri, cancellable, callback, user_data);
  if (arguments != nullptr) g_variant_unref(arguments);
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  static const auto real =
      next_definition<decltype(&webkit_script_message_reply_return_value)>("webkit_script_message_reply_return_value");
  if (value != nullptr && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    record(std::string("reply ") + text);
    g_free(text);
  }
  real(reply, value);
}

}  // extern "C"
