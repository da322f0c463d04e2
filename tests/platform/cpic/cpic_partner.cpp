// The TP of the starter's tests: accepts the conversation TPSTART hands it,
// writes "accepted <partner LU> <arguments...>" into the file of its first
// argument, then echoes every record it received back once it holds the
// turn, until the partner deallocates ("ended <rc>" in the file).
#include <cstdio>
#include <string>

#include "platform/cpic/wcpic32.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cpic_partner REPORT [ARG...]\n");
    return 2;
  }
  FILE *report = std::fopen(argv[1], "a");
  if (report == nullptr) return 2;
  unsigned char conv[CPIC_CONV_ID_SIZE];
  CM_RETURN_CODE rc = -1;
  cmaccp(conv, &rc);
  if (rc != CM_OK) {
    std::fprintf(report, "accept %d\n", static_cast<int>(rc));
    return 1;
  }
  unsigned char name[CPIC_LU_NAME_SIZE];
  CM_INT32 len = 0;
  cmepln(conv, name, &len, &rc);
  std::string line = "accepted " + std::string(reinterpret_cast<char *>(name), rc == CM_OK ? static_cast<size_t>(len) : 0);
  for (int i = 2; i < argc; ++i) line += std::string(" ") + argv[i];
  std::fprintf(report, "%s\n", line.c_str());
  std::fflush(report);
  std::string pending;
  for (;;) {
    unsigned char buf[4096];
    const CM_INT32 room = sizeof buf;
    CM_INT32 data_received = 0, got = 0, status = 0, rts = 0;
    cmrcv(conv, buf, &room, &data_received, &got, &status, &rts, &rc);
    if (rc != CM_OK) break;
    pending.append(reinterpret_cast<char *>(buf), static_cast<size_t>(got));
    if (status != CM_SEND_RECEIVED) continue;
    const CM_INT32 type = CM_SEND_AND_PREP_TO_RECEIVE, n = static_cast<CM_INT32>(pending.size());
    cmsst(conv, &type, &rc);
    cmsend(conv, reinterpret_cast<const unsigned char *>(pending.data()), &n, &rts, &rc);
    pending.clear();
    if (rc != CM_OK) break;
  }
  std::fprintf(report, "ended %d\n", static_cast<int>(rc));
  std::fclose(report);
  return 0;
}
