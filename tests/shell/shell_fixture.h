// Common set-up of the shell tests: fresh run state and host backend, a temporary folder, and
// helpers to open an archive file and run code under the escape.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/host/host_control.h"
#include "shell/abort.h"
#include "shell/archive_input.h"
#include "shell/run_flow.h"
#include "shell/run_state.h"
#include "shell/util.h"
#include "test_support.h"
#include "escape_support.h"
#include "fake_format.h"

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostControl = HostControl();
    hostControl.echoBoxes = false;
    runState = RunState();
    fakeCounters = FakeFormatCounters();
    startDirectory = currentDirectory();
  }
  void TearDown() override {
    if (archiveInput.archiveFile) sysCloseFile(archiveInput.archiveFile);
    archiveInput.archiveFile = 0;
    freeBlock(runState.setupPath);  // a kept SETUP.EXE path, which the program frees at exit
    runState.setupPath = 0;
    if (chdir(startDirectory.c_str()) != 0) ADD_FAILURE() << "cannot return to " << startDirectory;
  }

  static std::string currentDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
  }

  // Opens the file at path as the archive input, positioned at 0.
  void openArchive(const std::string& path) {
    archiveInput.archiveFile = sysOpenForReading(windowsPath(path).c_str());
    ASSERT_NE(archiveInput.archiveFile, nullptr);
    archiveInput.archiveSize = sysFileSize(archiveInput.archiveFile);
    resetInput();
  }

  // Sets DestinationPath as if the Linux folder dir had been confirmed in the dialog.
  void setDestination(const std::string& dir) { ASSERT_EQ(confirmDestination(windowsPath(dir).c_str()), 1); }

  std::string startDirectory;
  TempDir temp;
};
