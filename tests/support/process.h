// Running programs from tests: start one with its standard error in a file and a changed
// environment, wait for its exit status, and read or write whole files.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "chunk_builder.h"

namespace vexatest {

// Starts aArgs[0] (searched on PATH) with standard output discarded and standard error written
// to zStderr. The environment is this process's without DISPLAY and SDL_VIDEODRIVER, plus
// aEnv ("NAME=value" entries). Returns the process id, or -1.
pid_t spawn_program(const std::vector<std::string>& aArgs, const std::vector<std::string>& aEnv,
                    const std::string& zStderr);

// Waits for the process; its exit status, or -1 when it did not exit normally.
int wait_exit(pid_t iPid);

// A shell command's standard output, without the trailing newline.
std::string command_output(const std::string& zCommand);
bool have_program(const char* zName);

std::string file_text(const std::string& zPath);
void write_file(const std::string& zPath, const Bytes& aData);

}  // namespace vexatest
