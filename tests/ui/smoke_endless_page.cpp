// The smoke-test run of a program whose test page never finishes loading: its script holds the
// engine's process of the page until something ends that process.
#include "src/startup/smoke_test.h"
#include "src/platform/process_end.h"

namespace gravenholt {
shell::AssetTable endless_page_asset_table();
}

int main() { gravenholt::platform::end_process(gravenholt::run_smoke_test(gravenholt::endless_page_asset_table())); }
