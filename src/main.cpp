/*
 * Hands every argument to run and ends the process with its result.
 */
#include "src/startup/run.h"
#include "src/platform/process_end.h"

int main(int argc, char** argv) { gravenholt::platform::end_process(gravenholt::run({argv, argv + argc})); }
