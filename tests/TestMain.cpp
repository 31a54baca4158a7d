// The entry point of every test executable. A test that forgets to set up its
// own temporary root must never reach the machine's real "/Library" or home
// folders, so the whole run starts under a throwaway root of its own.
//
// Every temporary folder of the run (TMPDIR) lies in one scratch folder that
// goes when the run ends: a death test's child runs the test from its start,
// makes its own folders and dies without removing them, and its processes
// inherit the scratch folder of the run that started them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string scratch;
  if (!std::getenv("VOZI_TEST_SCRATCH")) {
    scratch = (std::filesystem::temp_directory_path() / "vozi-tests-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) return 2;
    // Passable by all, as the temporary folder is: tests run children as
    // other users in folders below it.
    ::chmod(scratch.c_str(), 0711);
    ::setenv("VOZI_TEST_SCRATCH", scratch.c_str(), 1);
    ::setenv("TMPDIR", scratch.c_str(), 1);
  }
  std::string fallback;
  const char* root = std::getenv("VOZI_ROOT");
  if (!root || std::string(root).find_first_not_of('/') == std::string::npos) {
    fallback = (std::filesystem::temp_directory_path() / "vozi-unrooted-XXXXXX").string();
    if (!::mkdtemp(fallback.data())) return 2;
    ::setenv("VOZI_ROOT", fallback.c_str(), 1);
  }
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  if (!fallback.empty()) std::filesystem::remove_all(fallback, ignored);
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
  return status;
}
