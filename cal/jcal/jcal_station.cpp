/* The station-list natives of CalStation: the bridge holds one use of the
   call interface's station list and a current station, kept as its id and
   looked up in the list at each call, so that a station that the
   maintenance natives removed or replaced never leaves a dangling element.
   zynGetCurrStation writes the current station's rows into the fields;
   activation and the connection check run the communication program of the
   program directory by argument vector and wait for its end. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cal/jcal/jcal_parm.h"
#include "cal/jcal/jcal_station.h"
#include "com_morvel_zyn_cal_jni_CalStation.h"
#include "core/base/dbcodes.h"
#include "core/base/lpenv.h"
#include "platform/proc/shell.h"

namespace zyn::jcal {
namespace {

constexpr int kListBuildFailed = 85;
constexpr int kListNoHead = 86;
constexpr int kListEmpty = 87;
// Also returned when ZYNENV is unset or empty and when the program can't be located or run, so
// info_last_error is what tells these cases apart.
constexpr int kNoStationId = 88;
constexpr int kNoConnection = 89;
constexpr size_t kSidMax = 16;

// The bridge's state: whether it holds a use of the list, and the id of the
// current station ("" none).
struct Walk {
  // Pairs a successful zynInitStationList with one zynFreeStationList: whoever clears the flag
  // also gives the use back.
  bool held = false;
  std::string current;
};
// One state for the whole process, shared by every CalStation object and not locked: a walk begun
// through one object moves the current station of the others too.
Walk& walk() {
  static Walk w;
  return w;
}

// Can be called with no list held: the flag keeps the use from being given back twice, and the id
// is cleared in either case.
void release_list() {
  if (walk().held) (void)zynFreeStationList();
  walk().held = false;
  walk().current.clear();
}

// Null in three cases: no list held, the walk has run past its last station, or the id is no
// longer in the list. Use the pointer only within the running native; between calls only the id is
// kept.
const ZynCalStationListElem* current() {
  if (!walk().held || walk().current.empty()) return nullptr;
  return find_station(walk().current.c_str());
}

// The Java value of a list kind; -1 for a kind outside 0 to 3.
int java_kind(int32_t kind) {
  switch (kind) {
    case 1: return 1;
    case 3: return 4;
    case 2: return 3;
    case 0: return 2;
    default: return -1;
  }
}

// The number formed by the leading decimal digits of text (0 without).
int leading_number(const char* text) {
  // Stops at the first other character and skips no blanks: "12ab" gives 12, while " 5" and ""
  // give 0.
  int n = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
  return n;
}

// The station id and the ST, OP, RT and LX rows are written for every kind; the NK, TC, XP and LU
// rows only for kinds 1 and 0. The three counts merely switch a row kind on (1 or more) or off:
// the loops follow the chained rows to their end, whatever the count says.
int write_current(const JCall& c, const ZynCalStationListElem& e, int nk_count, int xp_count, int tc_count) {
  const ZynCalStationEntry& s = e.entry;
  WriteJString(c, "info_station_sid", s.sid);
  if (s.info_st != nullptr) (void)ReadWriteJST(c, Dir::kWrite, s.info_st);
  if (s.info_op != nullptr) (void)ReadWriteJOP(c, Dir::kWrite, s.info_op);
  if (s.info_rt != nullptr) (void)ReadWriteJRT(c, Dir::kWrite, s.info_rt);
  if (s.info_lx != nullptr) (void)ReadWriteJLX(c, Dir::kWrite, s.info_lx);
  if (e.stationtype == 2) {
    WriteJInt(c, "stationType", 3);
    return 0;
  }
  if (e.stationtype != 1 && e.stationtype != 0) {
    WriteJInt(c, "stationType", 4);
    return 0;
  }
  WriteJInt(c, "stationType", e.stationtype == 1 ? 1 : 2);
  int rc = 0;
  if (nk_count >= 1) {
    int i = 0;
    for (INFO_NK* r = s.info_nk; r != nullptr; r = r->next) rc = ReadWriteJNK(c, Dir::kWrite, r, i++);
  }
  if (tc_count >= 1 && rc == 0) {
    int i = 0;
    for (INFO_TC* r = s.info_tc; r != nullptr; r = r->next) rc = ReadWriteJTC(c, Dir::kWrite, r, i++);
  }
  if (xp_count >= 1 && rc == 0) {
    int i = 0;
    for (INFO_XP* r = s.info_xp; r != nullptr && rc == 0; r = r->next) rc = ReadWriteJXP(c, Dir::kWrite, r, i++);
  }
  // Both fields are set to 0 so that the calling object doesn't keep the LU values of a station
  // read into it before.
  if (s.info_lu == nullptr || rc != 0) {
    WriteJInt(c, "info_lu_numberof", 0);
    WriteJInt(c, "info_lu_exists", 0);
    return rc;
  }
  rc = ReadWriteJLU(c, Dir::kWrite, s.info_lu);
  WriteJInt(c, "info_lu_exists", 1);
  // Kind 0 always reports one receiver. For kind 1 the number comes from the SNARCV parameter,
  // which the station maintenance sets to "1" or "0"; if it can't be read, 0 is reported.
  int receivers = 1;
  if (e.stationtype == 1) {
    char value[41] = "";
    receivers = zynGetParameter("SNARCV", value) == 0 ? leading_number(value) : 0;
  }
  WriteJInt(c, "info_lu_numberof", receivers);
  return rc;
}

// Runs zyncom of the program directory with "/e <env> <option> <sid>" and
// waits for it: 0, 88 or 89, with info_last_error on a failure.
int run_zyncom(JNIEnv* env, jobject obj, jstring station, const char* option) {
  JCall c(env, obj, kStation);
  char sid[kSidMax + 1];
  if (JStringArg(c, station, kSidMax, sid) != kJTextOk) {
    WriteJString(c, "info_last_error", "couldn't get Station ID from Java or Station ID is empty");
    return kNoStationId;
  }
  const char* zynenv = std::getenv("ZYNENV");
  if (zynenv == nullptr || zynenv[0] == '\0') {
    WriteJString(c, "info_last_error", "couldn't determine zyn environment file");
    return kNoStationId;
  }
  char path[LPENV_VALUE_SIZE] = "";
  int exit_code = 0;
  bool timed_out = false;
  // Only an absolute path is accepted, so the program is never looked up relative to the working
  // directory. A failed lookup is reported as ENOENT through the same message as a failed start.
  int err = lpenv(LPENV_GETENV, "DSN_PGM", path, "zyncom") != 0 || path[0] != '/' ? ENOENT : 0;
  // The id is an argument of its own, so blanks or shell characters in it are not interpreted. For
  // activation of station ABC the arguments are /e, the value of ZYNENV, /a and ABC.
  if (err == 0) err = zyn::proc::run_program(path, {"/e", zynenv, option, sid}, 0, &exit_code, &timed_out);
  if (err != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "system (zyncom %s) failed, errno %d", option, err);
    WriteJString(c, "info_last_error", text);
    return kNoStationId;
  }
  JCAL_TRACE(kStation, 5, "%s %s %s: exit status %d", path, option, sid, exit_code);
  // The program ran, so from here a failure means a non-zero exit status, for activation as well
  // as for the check.
  if (exit_code == 0) return 0;
  const std::string text = std::string("couldn't connect to station '") + sid + "'";
  WriteJString(c, "info_last_error", text.c_str());
  return kNoConnection;
}

}  // namespace
}  // namespace zyn::jcal

using namespace zyn::jcal;

extern "C" {

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynInitStationList(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kStation);
  // Gives back the use of an earlier call first, so repeated calls don't pile up uses, and a
  // failure below leaves no current station.
  release_list();
  const int rc = zynInitStationList();
  if (rc == RPDSQL_NO_ROW || rc == ZYNCAL_END_FETCH) return kListEmpty;
  if (rc != 0) {
    JCAL_TRACE(kStation, 1, "zynInitStationList returns %d", rc);
    return kListBuildFailed;
  }
  // Set before the head is fetched, because release_list on the failure paths frees only a list
  // marked as held.
  walk().held = true;
  ZynCalStationListHead* head = nullptr;
  const int hrc = zynGetStationListHead(&head);
  if (hrc != 0 || head == nullptr) {
    JCAL_TRACE(kStation, 1, "zynGetStationListHead returns %d", hrc);
    release_list();
    return kListNoHead;
  }
  if (head->first == nullptr) {
    release_list();
    return kListEmpty;
  }
  walk().current = head->first->entry.sid;
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynFreeStationList(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kStation);
  // The state is reset before the free, so the walk is over even if the free fails; unlike
  // release_list, its result goes back to Java.
  const bool held = walk().held;
  walk().held = false;
  walk().current.clear();
  return held ? zynFreeStationList() : 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynSetNextStation(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kStation);
  const ZynCalStationListElem* e = current();
  if (e == nullptr) return -1;
  // Stepping past the last station still returns 0 and leaves the empty id. With stations A and B,
  // the second call returns 0, then zynHasValidStation gives -1, as does a third call here. If the
  // current station has been removed, the walk can't advance and must be started anew by
  // zynInitStationList.
  walk().current = e->next != nullptr ? e->next->entry.sid : "";
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynHasValidStation(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kStation);
  return current() != nullptr ? 0 : -1;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynGetCurrStation(JNIEnv* env, jobject obj, jint nk,
                                                                               jint xp, jint tc) {
  JCall c(env, obj, kStation);
  const ZynCalStationListElem* e = current();
  if (e == nullptr) return -203;
  return write_current(c, *e, nk, xp, tc);
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynGetCurrStationNumXPs(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kStation);
  const ZynCalStationListElem* e = current();
  return e != nullptr ? GetNumXPs(e) : -206;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynGetCurrStationNumTCs(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kStation);
  const ZynCalStationListElem* e = current();
  return e != nullptr ? GetNumTCs(e) : -207;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynGetCurrStationNumNKs(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kStation);
  const ZynCalStationListElem* e = current();
  return e != nullptr ? GetNumNKs(e) : -213;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynGetCurrStationType(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kStation);
  const ZynCalStationListElem* e = current();
  const int kind = e != nullptr ? java_kind(e->stationtype) : -1;
  // Java kinds run from 1 to 4, so this one test covers both a missing station and an unknown
  // kind.
  return kind > 0 ? kind : -208;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynActivateStation(JNIEnv* env, jobject obj,
                                                                                jstring sid) {
  // Works on the id passed in, not on the current station, so no station list is needed; the same
  // holds for zynCheckConnection.
  return run_zyncom(env, obj, sid, "/a");
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynCheckConnection(JNIEnv* env, jobject obj,
                                                                                jstring sid) {
  return run_zyncom(env, obj, sid, "/c");
}

}  // extern "C"
