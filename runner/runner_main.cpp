// The Linux runner: runs the whole extraction of a self-extractor file headlessly with the
// stub's own core. The file plays the role of the program's own module file.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include "platform/host/host_control.h"
#include "shell/driver.h"
#include "shell/format.h"
#include "shell/run_flow.h"
#include "shell/run_state.h"

// Turns the command line into settings in hostControl and then drives the stub's core through one
// headless run. Options are parsed first, because the core's calls take no options and the
// switches must stand before any of them runs. Next the resolved file becomes
// hostControl.modulePath, prepareFormatStartup runs, a destination is confirmed and runExtraction
// does the work. The run then ends either in the --verify summary or in offerSetupLaunch. Command
// line mistakes return 2; a path that cannot be used returns 1.
static void printUsage(FILE* out) {
  fprintf(out, "Usage: " SFX_STUB_NAME
               " [OPTIONS] SFXFILE [DESTDIR]\n"
               "\n"
               "Unpacks the self-extractor SFXFILE exactly as the Windows program would, with the same\n"
               "code, into DESTDIR. Without DESTDIR the destination is the program's own proposal: the\n"
               "current directory plus the file's base name (paket.exe unpacks into ./paket). DESTDIR\n"
               "is resolved as a path typed into the destination dialog.\n"
               "\n"
               "Paths are Windows paths on drive Z:, which is the Linux root (/tmp/out is Z:\\tmp\\out).\n"
               "Every message box is printed as one line 'CAPTION: TEXT' on standard error. Questions\n"
               "take their answers from --answers; once those are used up, a terminal is asked, and\n"
               "without one the answer is 'n'. Nothing extracted is ever started: the runner says what\n"
               "it would start.\n"
               "\n"
               "Options:\n"
               "  --answers LIST   comma-separated answers y (yes), n (no), c (cancel), in order\n"
               "  --list           print the output path of each member on standard output\n"
               "  --verify         check the self-extractor completely (its own bytes, every header and\n"
               "                   data CRC) without writing anything; prints the member count and size\n"
               "  --help           this text\n"
               "\n"
               "Test options (simulated faults):\n"
               "  --cancel-at N        press \"Abbrechen\" at the N-th message dispatch\n"
               "  --free-space BYTES   report BYTES free on the destination drive\n"
               "  --write-budget BYTES let output writes fail once BYTES have been written\n"
               "  --fail-close         let closing an output file fail\n"
               "  --fail-attributes    let setting attributes fail\n"
               "\n"
               "Exit code: 0 after a completed run, 1 after an error or cancellation.\n");
}

// Queues the answers in list order and returns 0 at the first other character. Commas are merely
// skipped, so "y,n" and "yn" both queue two answers and an empty list queues none. Answers before
// a bad character stay queued, which does no harm because main then exits. A repeated --answers
// appends to the queue.
static int parseAnswers(const char* list) {
  for (const char* p = list; *p; p++) {
    if (*p == ',') continue;
    if (*p != 'y' && *p != 'n' && *p != 'c') return 0;
    hostControl.answers.push_back(*p);
  }
  return 1;
}

// The destination as the dialog leaves it: the typed text, or the untouched proposal.
static int chooseDestination(const char* typed) {
  char current[PATH_MAX];
  const char* named = typed ? typed : getcwd(current, sizeof current);
  // A character outside the code page does not survive the round trip, so the result differs from
  // the input. Without a typed path the current directory is tested, and a failed getcwd leaves
  // named null and ends here too.
  if (!named || ansiToUtf8(utf8ToAnsi(named)) != named) {
    fprintf(stderr, SFX_STUB_NAME ": the path %s has characters outside Windows-1252\n", named ? named : "?");
    return 0;
  }
  if (typed) return confirmDestination(utf8ToAnsi(typed).c_str());
  proposeDestination();
  // confirmDestination gets a copy, so its argument never aliases the global DestinationPath.
  char proposal[kPathCapacity];
  memcpy(proposal, DestinationPath, sizeof proposal);
  return confirmDestination(proposal);
}

int main(int argc, char** argv) {
  const char* sfxFile = 0;
  const char* destination = 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // An option that needs a value but stands last matches none of its branches and ends in the
    // unknown option message.
    bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      printUsage(stdout);
      return 0;
    } else if (a == "--answers" && hasValue) {
      if (!parseAnswers(argv[++i])) {
        fprintf(stderr, SFX_STUB_NAME ": --answers takes y, n and c separated by commas\n");
        return 2;
      }
    } else if (a == "--list") {
      hostControl.listPaths = true;
    } else if (a == "--verify") {
      hostControl.discardOutput = true;
    } else if (a == "--cancel-at" && hasValue) {
      hostControl.cancelAfterDispatches = atoi(argv[++i]);
    } else if (a == "--free-space" && hasValue) {
      hostControl.freeBytes = atoll(argv[++i]);
    } else if (a == "--write-budget" && hasValue) {
      hostControl.writeBudget = atoll(argv[++i]);
    } else if (a == "--fail-close") {
      hostControl.failClose = true;
    } else if (a == "--fail-attributes") {
      // The test below lets a lone "-" through as a file name. Option values never reach it, since
      // ++i has already consumed them: "--cancel-at -1" reads -1 as the number.
      hostControl.failSetAttributes = true;
    } else if (a.size() > 1 && a[0] == '-') {
      fprintf(stderr, SFX_STUB_NAME ": unknown option %s (see --help)\n", a.c_str());
      return 2;
    } else if (!sfxFile) {
      sfxFile = argv[i];
    } else if (!destination) {
      destination = argv[i];
    } else {
      fprintf(stderr, SFX_STUB_NAME ": too many arguments (see --help)\n");
      return 2;
    }
  }
  if (!sfxFile) {
    printUsage(stderr);
    return 2;
  }
  char resolved[PATH_MAX];
  // realpath also fails for a file that does not exist, and its absolute result no longer depends
  // on the current directory.
  if (!realpath(sfxFile, resolved)) {
    fprintf(stderr, SFX_STUB_NAME ": cannot open %s\n", sfxFile);
    return 1;
  }
  hostControl.modulePath = windowsPath(resolved);
  // The stub treats an unopenable own file as nothing to do; here that would hide a path the
  // Windows code page cannot name.
  if (linuxPath(hostControl.modulePath.c_str()) != resolved) {
    fprintf(stderr, SFX_STUB_NAME ": the path %s has characters outside Windows-1252\n", resolved);
    return 1;
  }
  hostControl.askTerminal = true;

  prepareFormatStartup();
  // Cleared before the destination is chosen, because the exit code is taken from errorFlag at the
  // end.
  runState.errorFlag = 0;
  runState.setupPath = 0;
  if (!chooseDestination(destination)) return 1;
  runExtraction();
  if (hostControl.discardOutput) {
    // Questions are answered "no", so a failed member does not hide the ones behind it.
    int failed = runState.errorFlag || hostControl.errorBoxes > 0;
    // Either an error flag or a single error box counts as failure; the || makes failed exactly 0
    // or 1, so it serves as the exit code below.
    printf("%s: %d files, %lld bytes unpacked\n", failed ? "FAILED" : "OK", hostControl.discardedFiles,
           static_cast<long long>(hostControl.discardedBytes));
    return failed;
  }
  // Not reached with --verify, which has returned above.
  offerSetupLaunch();
  return runState.errorFlag;
}
