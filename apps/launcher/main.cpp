/*
 * Sets up the library search and the console before handing the arguments to run.
 */
#include <string>
#include <vector>

#include "platform/library_search.h"
#include "platform/terminal.h"
#include "run.h"

int main(int argc, char** argv) {
  talmora::platform::RestrictLibrarySearch();
  talmora::platform::UseParentConsole();
  // With argc 0 both ends are argv, which gives an empty list.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return talmora::launcher::run(args);
}
