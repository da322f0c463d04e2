// A stand-in of the version adapter for the maintenance worker's tests: its
// zynDumpDB plays a script file (the dump file name) into the progress pipe,
// as the database functions' message output would.  Script lines:
//   DIR <path>   the database directory whose pipe is written (first line)
//   SLEEP <ms>   waits
//   RC <n>       the result (default 0)
//   LONG <n>     a message of n letters
//   anything else: one message, "\t" standing for a tab
// zyndbstandin_reopens() counts the zyncalUninit-zyncalInit pairs.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/pipe/msgpipe.h"

namespace {
int g_reopens = 0;
bool g_closed = false;
}  // namespace

extern "C" {

int InitZynCallInterface(int) { return 0; }
int zyncalUninit(void) { return g_closed = true, 0; }
int zyncalInit(void) {
  if (g_closed) ++g_reopens;
  g_closed = false;
  return 0;
}
int zyndbstandin_reopens(void) { return g_reopens; }

int zynDumpDB(const char*, const char* script) {
  std::ifstream in(script);
  std::string line, dir;
  int rc = 0;
  zyn::msgpipe::PipeWriter w;
  while (std::getline(in, line)) {
    if (line.rfind("DIR ", 0) == 0) {
      dir = line.substr(4);
      if (w.open(dir, "zyndb") != zyn::msgpipe::kPipeOk) return 173;
    } else if (line.rfind("SLEEP ", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(line.substr(6))));
    } else if (line.rfind("RC ", 0) == 0) {
      rc = std::stoi(line.substr(3));
    } else {
      std::string text;
      if (line.rfind("LONG ", 0) == 0) {
        text.assign(std::stoul(line.substr(5)), 'x');
      } else {
        for (std::size_t i = 0; i < line.size(); ++i) {
          const bool tab = line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 't';
          text.push_back(tab ? '\t' : line[i]);
          i += tab ? 1 : 0;
        }
      }
      if (w.write(text) != zyn::msgpipe::kPipeOk) return 174;
    }
  }
  return rc;
}

}  // extern "C"
