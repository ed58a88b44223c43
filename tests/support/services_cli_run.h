/*
 * Calls the command line's entry function inside the test process, with standard output and error
 * captured around the call.
 */
#pragma once
// The operator's command line run in-process on a data directory, with what it printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/services_cli.h"

namespace ringshot::testing {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Nothing is put before `args`, so its first element becomes argv[0].
inline CliRun RunServicesCliOn(const std::filesystem::path& dataDir,
                               std::vector<std::string> args) {
  args.push_back("--data-dir");
  args.push_back(dataDir.string());
  // Filled only after the last push_back, since growing `args` would leave these pointers
  // dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = RunServicesCli(static_cast<int>(argv.size()), argv.data());
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  return {status, out, err};
}

}  // namespace ringshot::testing
