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
#include <iterator>

#include "support/test_support.h"

namespace {

pid_t xServer = -1;
std::string display;
bool started = false;
std::string sessionNotes;  // restarts and their reasons, shown with every failing run

constexpr int kSessionAttempts = 3;

std::string hostBin() { return envPath("SFX_HOST_BIN"); }
// SFX_WINE_VERSION (win95, nt40, winxp, win7, win10) sets the Windows version Wine reports; each
// version has a prefix and files of its own, so that sessions of several versions can run at once.
std::string wineVersion() {
  const char* version = getenv("SFX_WINE_VERSION");
  return version ? version : "";
}
std::string sessionFile(const std::string& name) {
  return hostBin() + "/" + name + (wineVersion().empty() ? "" : "-" + wineVersion());
}
std::string xServerLog() { return sessionFile("xvfb.log"); }
std::string winePrefix() { return sessionFile("wine-prefix"); }

// Runs a command through the shell with its output in a file, so that no process that Wine
// leaves behind (the Wine server, its desktop) keeps a pipe of the test open.
int runQuietly(const std::vector<std::string>& arguments, const std::string& directory,
               const std::string& output = "/dev/null", int timeoutSeconds = 120,
               const std::string& errors = "/dev/null") {
  std::vector<std::string> command = {"/bin/sh", "-c", "e=$1; shift; exec \"$@\" >\"$0\" 2>>\"$e\"", output,
                                      errors};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runProgram(command, directory, timeoutSeconds).exitCode;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void stopXServer() {
  if (xServer <= 0) return;
  kill(xServer, SIGTERM);
  waitpid(xServer, nullptr, 0);
  xServer = -1;
}

bool isXServerAlive() { return xServer > 0 && waitpid(xServer, nullptr, WNOHANG) == 0; }

// Starts Xvfb on display number; empty on success.
std::string startXServerOn(int number) {
  int ready[2];
  if (pipe(ready) != 0) return "no pipe";
  std::string name = ":" + std::to_string(number);
  xServer = fork();
  if (xServer == 0) {
    close(ready[0]);
    std::string fd = std::to_string(ready[1]);
    int devnull = open("/dev/null", O_RDWR);
    int log = open(xServerLog().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(log >= 0 ? log : devnull, 2);
    execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
          "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char answer[16] = {};
  ssize_t n = read(ready[0], answer, sizeof answer - 1);  // the number, once it serves
  close(ready[0]);
  if (n <= 0) {
    stopXServer();
    return "Xvfb did not start on " + name;
  }
  display = name;
  setenv("DISPLAY", display.c_str(), 1);
  return "";
}

bool hasSocket(int number) {
  struct stat s;
  return stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &s) == 0;
}

// A display number of its own, away from the low numbers that other X servers on the machine
// take (an X server that ends removes the socket of its number, whoever holds it by then).
std::string startXServer() {
  constexpr int kFirst = 200, kSpread = 600, kTries = 8;
  int number = kFirst + int(getpid() % kSpread);
  std::string failures;
  for (int i = 0; i < kTries; i++, number++) {
    if (hasSocket(number)) continue;
    std::string failure = startXServerOn(number);
    if (failure.empty()) return "";
    failures += failure + "; ";
  }
  return failures.empty() ? "no free display number" : failures;
}

// A fresh prefix with one Wine server for all runs, started before anything else can start
// one: warm starts.
std::string prepareWinePrefix() {
  std::string prefix = winePrefix();
  runQuietly({"/bin/rm", "-rf", prefix}, "");
  mkdir(prefix.c_str(), 0755);
  runQuietly({"/usr/bin/wineserver", "-p"}, "");
  if (runQuietly({"/usr/bin/wineboot", "-i"}, "", "/dev/null", 300) != 0) return "wineboot failed";
  // Wine draws frames itself (no window manager here); a crash ends the program at once.
  runQuietly({"/usr/bin/wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t",
              "REG_SZ", "/d", "N", "/f"},
             "");
  runQuietly({"/usr/bin/wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
              "REG_DWORD", "/d", "0", "/f"},
             "");
  if (!wineVersion().empty()) {
    runQuietly({"/usr/bin/wine", "reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/t", "REG_SZ", "/d",
                wineVersion(), "/f"},
               "");
  }
  return "";
}

// Empty if a Wine program of this session can create a window, else what Wine said.
std::string probeWindow() {
  std::string output = sessionFile("wine-probe.out");
  std::string errors = sessionFile("wine-probe.err");
  unlink(errors.c_str());
  runQuietly({"/usr/bin/wine", winStub("sfxdriver.exe"), "--probe-window"}, "", output, 60, errors);
  std::string said = readWholeFile(output);
  if (said.rfind("window ok", 0) == 0) return "";
  return "no window on display " + display + ": " + said + readWholeFile(errors);
}

// X server, prefix and a window probe; a session that cannot show a window is started again on
// a new X server, as an X server can be lost to the machine around the tests.
std::string startSessionOnce() {
  std::string failure = startXServer();
  if (failure.empty()) failure = prepareWinePrefix();
  if (failure.empty()) failure = probeWindow();
  return failure;
}

void endSession() {
  runQuietly({"/usr/bin/wineserver", "-k"}, "");
  stopXServer();
}

bool attempted = false;
std::string startFailure;  // of the first start, kept for every later test

void setWineEnvironment() {
  std::string locales = envPath("SFX_SOURCE") + "/build/locale";
  setenv("WINEPREFIX", winePrefix().c_str(), 1);
  setenv("WINEARCH", "win32", 1);
  // Wine's own diagnostics only; they go to files and into failure messages.
  setenv("WINEDEBUG", "-all,err+winediag", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no Mono or Gecko installer
  struct stat s;
  if (stat((locales + "/de_DE.UTF-8").c_str(), &s) == 0) {
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
  }
}

std::string startSession() {
  std::string failures;
  for (int attempt = 1; attempt <= kSessionAttempts; attempt++) {
    std::string failure = startSessionOnce();
    if (failure.empty()) {
      started = true;
      return "";
    }
    failures += "attempt " + std::to_string(attempt) + ": " + failure + "\n";
    endSession();
  }
  return failures + "Xvfb said:\n" + readWholeFile(xServerLog());
}

}  // namespace

std::string startWineSession() {
  if (attempted) return startFailure;
  attempted = true;
  setWineEnvironment();
  unlink(xServerLog().c_str());
  startFailure = startSession();
  return startFailure;
}

namespace {

// Ends the Wine server and the X server after the last test of the program, and removes the
// prefix (over 500 MB of Wine's own files).
class WineSessionEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!attempted) return;
    endSession();
    runQuietly({"/bin/rm", "-rf", winePrefix()}, "");
    started = false;
  }
};

const ::testing::Environment* const sessionEnd = ::testing::AddGlobalTestEnvironment(new WineSessionEnd);

// Ends the session and starts a new one, noting why for the failure messages.
void restartSession(const std::string& reason) {
  sessionNotes += reason + "; ";
  started = false;
  endSession();
  std::string failure = startSession();
  sessionNotes += failure.empty() ? "a new session was started\n" : "no new session: " + failure;
}

// Before a run: an X server that has ended or lost its socket takes the session with it.
void keepSessionAlive() {
  if (!started) return;
  if (!isXServerAlive()) {
    xServer = -1;
    restartSession("the X server on " + display + " had ended");
  } else if (!hasSocket(std::atoi(display.c_str() + 1))) {
    restartSession("the socket of the X server on " + display + " had gone");
  }
}

// One run of the driver; Wine's own diagnostics in wineSaid.
DriverRun runDriverOnce(const std::string& directory, const std::string& program,
                        const std::vector<std::string>& steps, std::string& wineSaid) {
  std::string log = directory + "/.driver.log";
  std::string errors = directory + "/.wine.err";
  std::vector<std::string> command = {"/usr/bin/wine", winStub("sfxdriver.exe"), program};
  command.insert(command.end(), steps.begin(), steps.end());
  runQuietly(command, directory, log, 180, errors);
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
  wineSaid = readWholeFile(errors);
  unlink(log.c_str());
  unlink(errors.c_str());
  return run;
}

}  // namespace

DriverRun runDriver(const std::string& directory, const std::string& program,
                    const std::vector<std::string>& steps) {
  keepSessionAlive();
  std::string wineSaid;
  DriverRun run = runDriverOnce(directory, program, steps, wineSaid);
  // Wine's word that it had no display for a window: the session is lost, not the program.
  if (wineSaid.find("nodrv_CreateWindow") != std::string::npos) {
    restartSession("Wine found no display during a run");
    run = runDriverOnce(directory, program, steps, wineSaid);
  }
  if (!wineSaid.empty()) run.log += "Wine said:\n" + wineSaid;
  if (!sessionNotes.empty()) run.log += "Session: " + sessionNotes;
  return run;
}

std::string wineAttributes(const std::string& linuxPath) {
  keepSessionAlive();
  std::string output = hostBin() + "/attrib.out";
  std::string path = windowsPath(linuxPath);
  runQuietly({"/usr/bin/wine", "attrib", path}, "", output, 60);
  std::ifstream in(output, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = line.find(path);
    if (at == std::string::npos || at + path.size() != line.size()) continue;
    std::string letters;
    for (size_t i = 0; i < at; i++) {
      if (line[i] != ' ') letters += line[i];
    }
    return letters;
  }
  return "?";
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
