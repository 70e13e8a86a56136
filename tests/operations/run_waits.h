/* run_waits.h -- what the tests of the operation dialog's runs share: the run's deadline and the program started for a run */
#ifndef KOLV_TESTS_OPERATIONS_RUN_WAITS_H
#define KOLV_TESTS_OPERATIONS_RUN_WAITS_H

#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include "gui/gui_harness.h"
#include "gui/program_dialogs.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"

/* A whole run under Wine on a loaded machine. */
const DWORD kRunWait = 60000;

/* The program started as for a run, with a fresh settings file beside
   the test program and no run's state left; shut down afterwards. */
class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(started = StartProgram()); }
  void TearDown() override {
    if (started) EndProgram();
  }
  bool started = false;
};

#endif
