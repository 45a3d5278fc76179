// Running programs from tests.
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

// Starts and awaits child programs, runs shell commands and moves whole files to and from memory.
// spawn_program builds its own environment and argument list, starts the child with both outputs
// redirected and returns its process id, which goes to wait_exit for the exit status. A failed
// start gives -1, which wait_exit accepts and passes on as -1.
extern char** environ;

namespace vexatest {

pid_t spawn_program(const std::vector<std::string>& aArgs, const std::vector<std::string>& aEnv,
                    const std::string& zStderr) {
  std::vector<std::string> aEnvstrings;
  for (char** e = environ; *e != nullptr; e++) {
    const std::string z = *e;
    // rfind from position 0 can match only at the start, so this is a prefix test: DISPLAY=:0 is
    // dropped while MY_DISPLAY=:0 stays.
    if (z.rfind("DISPLAY=", 0) == 0 || z.rfind("SDL_VIDEODRIVER=", 0) == 0) continue;
    aEnvstrings.push_back(z);
  }
  aEnvstrings.insert(aEnvstrings.end(), aEnv.begin(), aEnv.end());
  std::vector<char*> aEnvp, aArgv;
  // The pointers reach into the strings of aEnvstrings, so that vector must be complete before
  // this loop; a later push_back could move them.
  for (std::string& z : aEnvstrings) aEnvp.push_back(z.data());
  aEnvp.push_back(nullptr);
  std::vector<std::string> aArgcopy = aArgs;
  for (std::string& z : aArgcopy) aArgv.push_back(z.data());
  aArgv.push_back(nullptr);

  posix_spawn_file_actions_t sActions;
  posix_spawn_file_actions_init(&sActions);
  posix_spawn_file_actions_addopen(&sActions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&sActions, 2, zStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t iPid = -1;
  if (posix_spawnp(&iPid, aArgv[0], &sActions, nullptr, aArgv.data(), aEnvp.data()) != 0)
    iPid = -1;
  posix_spawn_file_actions_destroy(&sActions);
  return iPid;
}

int wait_exit(pid_t iPid) {
  int iStatus = 0;
  // A negative id must not reach waitpid, which takes -1 to mean any child.
  if (iPid < 0 || waitpid(iPid, &iStatus, 0) != iPid) return -1;
  return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

std::string command_output(const std::string& zCommand) {
  std::string zOut;
  if (FILE* f = popen(zCommand.c_str(), "r")) {
    char aBuf[4096];
    size_t n;
    while ((n = fread(aBuf, 1, sizeof(aBuf), f)) > 0) zOut.append(aBuf, n);
    pclose(f);
  }
  while (!zOut.empty() && (zOut.back() == '\n' || zOut.back() == '\r')) zOut.pop_back();
  return zOut;
}

bool have_program(const char* zName) {
  return system((std::string("command -v ") + zName + " >/dev/null 2>&1").c_str()) == 0;
}

std::string file_text(const std::string& zPath) {
  std::ifstream s(zPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
}

void write_file(const std::string& zPath, const Bytes& aData) {
  std::ofstream(zPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(aData.data()), std::streamsize(aData.size()));
}

}  // namespace vexatest
