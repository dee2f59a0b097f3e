#include "wine_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/test_support.h"

namespace {

pid_t xServer = -1;
std::string display;
bool started = false;

// Runs a command through the shell with its output in a file, so that no process that Wine
// leaves behind (the Wine server, its desktop) keeps a pipe of the test open.
int runQuietly(const std::vector<std::string>& arguments, const std::string& directory,
               const std::string& output = "/dev/null", int timeoutSeconds = 120) {
  std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>/dev/null", output};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runProgram(command, directory, timeoutSeconds).exitCode;
}

std::string startXServer() {
  int ready[2];
  if (pipe(ready) != 0) return "no pipe";
  xServer = fork();
  if (xServer == 0) {
    close(ready[0]);
    std::string fd = std::to_string(ready[1]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
          "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char number[16] = {};
  ssize_t n = read(ready[0], number, sizeof number - 1);
  close(ready[0]);
  if (n <= 0) return "Xvfb did not start";
  display = ":" + std::string(number, strcspn(number, "\n"));
  return "";
}

}  // namespace

std::string startWineSession() {
  if (started) return "";
  std::string failure = startXServer();
  if (!failure.empty()) return failure;
  std::string prefix = envPath("SFX_HOST_BIN") + "/wine-prefix";
  std::string locales = envPath("SFX_SOURCE") + "/build/locale";
  setenv("DISPLAY", display.c_str(), 1);
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEARCH", "win32", 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no Mono or Gecko installer
  struct stat s;
  if (stat((locales + "/de_DE.UTF-8").c_str(), &s) == 0) {
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
  }
  runQuietly({"/bin/rm", "-rf", prefix}, "");
  mkdir(prefix.c_str(), 0755);
  // One server for all runs, started before anything else can start one: warm starts.
  runQuietly({"/usr/bin/wineserver", "-p"}, "");
  if (runQuietly({"/usr/bin/wineboot", "-i"}, "", "/dev/null", 300) != 0) return "wineboot failed";
  // Wine draws frames itself (no window manager here); a crash ends the program at once.
  runQuietly({"/usr/bin/wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
              "/t", "REG_SZ", "/d", "N", "/f"}, "");
  runQuietly({"/usr/bin/wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v",
              "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"}, "");
  started = true;
  return "";
}

namespace {

// Ends the Wine server and the X server after the last test of the program.
class WineSessionEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (started) runQuietly({"/usr/bin/wineserver", "-k"}, "");
    if (xServer > 0) {
      kill(xServer, SIGTERM);
      waitpid(xServer, nullptr, 0);
      xServer = -1;
    }
    started = false;
  }
};

const ::testing::Environment* const sessionEnd = ::testing::AddGlobalTestEnvironment(new WineSessionEnd);

}  // namespace

DriverRun runDriver(const std::string& directory, const std::string& program,
                    const std::vector<std::string>& steps) {
  std::string log = directory + "/.driver.log";
  std::vector<std::string> command = {"/usr/bin/wine", winStub("sfxdriver.exe"), program};
  command.insert(command.end(), steps.begin(), steps.end());
  runQuietly(command, directory, log, 180);
  DriverRun run;
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    run.log += line + "\n";
    if (line.rfind("exit ", 0) == 0) {
      run.exitCode = std::atoi(line.c_str() + 5);
    } else {
      run.events.push_back(line);
    }
  }
  unlink(log.c_str());
  return run;
}

std::string windowsPath(const std::string& linuxPath) {
  std::string path = "Z:" + linuxPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string ansi(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); i++) {
    unsigned char c = utf8[i];
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      bytes += char(((c & 0x1F) << 6) | (utf8[++i] & 0x3F));
    } else {
      bytes += char(c);
    }
  }
  return bytes;
}
