// The smoke-test run of a program that carries no page files, so that its test page cannot load.
#include "src/startup/smoke_test.h"
#include "src/platform/process_end.h"

int main() {
  const gravenholt::shell::AssetTable no_pages({}, {}, {});
  gravenholt::platform::end_process(gravenholt::run_smoke_test(no_pages));
}
