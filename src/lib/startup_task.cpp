#include "src/lib/startup_task.h"

namespace gravenholt {

void run_startup_tasks(AppHandle&, std::shared_ptr<LauncherState>) {}

}  // namespace gravenholt
