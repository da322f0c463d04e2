/* Database and control natives of the Java bridge: CalDB (station dump,
   database load, database version) and the control natives of CalZynCtrl
   (initialisation, client registration and heartbeat, start and stop
   through the installation's scripts, the monitor's start-up block and
   state).  Start and stop run "zynstartnt.sh" and "zynstopnt.sh" of the
   program directory (environment key PGM) as /bin/sh with their absolute
   path, so that a script of the same name in the working directory or on
   the search path is never run.  The start-up block is the monitor's
   unique-process semaphore "MONITOR", held by this process until it is
   released or the process ends. */
#include <cstring>
#include <string>

#include "cal/jcal/jcal_frame.h"
#include "com_morvel_zyn_cal_jni_CalDB.h"
#include "com_morvel_zyn_cal_jni_CalZynCtrl.h"
#include "core/admin/deldb.h"
#include "core/admin/dumpdrv.h"
#include "core/admin/dumpru.h"
#include "core/base/lpenv.h"
#include "core/base/rpxunq.h"
#include "core/cmd/zyncal.h"
#include "platform/proc/shell.h"

namespace zyn::jcal {
namespace {

constexpr const char* kDB = "CalDB";
constexpr const char* kCtrl = "CalZynCtrl";
constexpr size_t kFileNameMax = 255;  // bytes of a dump file name
constexpr const char* kMonitorName = "MONITOR";
constexpr int kScriptLimitSeconds = 300;

// The text in single quotes for /bin/sh ('\'' for each quote inside).
std::string sh_quoted(const char* text) {
  std::string out = "'";
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\'')
      out += "'\\''";
    else
      out += *p;
  }
  return out + "'";
}

// Runs script of the program directory through /bin/sh and waits for it:
// 0 when it ran and ended with 0, else 1 (missing directory key or script,
// a failed run, a nonzero exit status, the time limit).
int run_pgm_script(const char* script) {
  char path[LPENV_VALUE_SIZE] = "";
  int rc = lpenv(LPENV_GETENV, "DSN_PGM", path, script);
  if (rc != 0 || path[0] != '/') {
    JCAL_TRACE(kCtrl, 3, "no program directory for %s (%d)", script, rc);
    return 1;
  }
  int exit_code = 0;
  bool timed_out = false;
  rc = zyn::proc::run_shell("exec /bin/sh " + sh_quoted(path), kScriptLimitSeconds, &exit_code, &timed_out);
  if (rc != 0 || timed_out || exit_code != 0) {
    JCAL_TRACE(kCtrl, 3, "%s: run %d, exit status %d%s", path, rc, exit_code, timed_out ? ", time limit" : "");
    return 1;
  }
  JCAL_TRACE(kCtrl, 8, "%s ended with 0", path);
  return 0;
}

}  // namespace
}  // namespace zyn::jcal

using namespace zyn::jcal;

extern "C" {

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalDB_zynDumpStations(JNIEnv* env, jobject obj, jstring name) {
  JCall c(env, obj, kDB);
  JCAL_TRACE(kDB, 6, "zynDumpStations ()");
  char file[kFileNameMax + 1];
  if (JStringArg(c, name, kFileNameMax, file) != kJTextOk) return 1;
  const int rc = zynDumpStations(file);
  if (rc != 0) {
    JCAL_TRACE(kDB, 3, "zynDumpStations (%s): %d", file, rc);
    return 2;
  }
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalDB_zynWriteDB(JNIEnv* env, jobject obj, jstring name) {
  JCall c(env, obj, kDB);
  JCAL_TRACE(kDB, 6, "zynWriteDB ()");
  char file[kFileNameMax + 1];
  if (JStringArg(c, name, kFileNameMax, file) != kJTextOk) return 4;
  const int rc = zynWriteDB(nullptr, file);
  if (rc != 0) {
    JCAL_TRACE(kDB, 3, "zynWriteDB (%s): %d", file, rc);
    return 5;
  }
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalDB_zynGetDBVersion(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kDB);
  JCAL_TRACE(kDB, 6, "zynGetDBVersion ()");
  char version[128] = "";
  const int rc = zynGetDBVersion(version);
  if (rc != 0) {
    char name[kCalErrorNameSize];
    GetCalErrorName(rc, name);
    JCAL_TRACE(kDB, 3, "zynGetDBVersion: %d (%s)", rc, name);
    WriteJString(c, "native_last_error", name);
    return 3;
  }
  WriteJString(c, "native_zynVersion", version);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zyncalInit(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  const int rc = zyncalInit();
  JCAL_TRACE(kCtrl, 6, "zyncalInit (): %d", rc);
  return rc != 0 ? 97 : 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zyncalMWInit(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zyncalMWInit ()");
  return zyncalMWInit();
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zyncalMWUninit(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zyncalMWUninit ()");
  return zyncalMWUninit();
}

JNIEXPORT void JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zyncalTouchRI(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zyncalTouchRI ()");
  zyncalTouchRI();
}

JNIEXPORT void JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zyncalForcedTouchRI(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zyncalForcedTouchRI ()");
  (void)zyncalForcedTouchRI();  // the native hands back nothing; failures are traced by the core
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynStartZyn(JNIEnv* env, jobject obj, jint) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynStartZyn ()");
  return run_pgm_script("zynstartnt.sh") != 0 ? 6 : 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynStopZyn(JNIEnv* env, jobject obj, jint) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynStopZyn ()");
  return run_pgm_script("zynstopnt.sh") != 0 ? 9 : 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynBlockZynStartup(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  const int rc = rpxunq(RPXUNQ_TAKE, kMonitorName);
  JCAL_TRACE(kCtrl, 6, "zynBlockZynStartup (): %d", rc);
  if (rc == 0) return 0;
  return rc == 4 ? 11 : 10;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynUnBlockZynStartup(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  const int rc = rpxunq(RPXUNQ_RELEASE, kMonitorName);
  JCAL_TRACE(kCtrl, 6, "zynUnBlockZynStartup (): %d", rc);
  return rc == 0 ? 0 : 12;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynIsZynMonRunning(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  const int rc = rpxunq(RPXUNQ_TEST, kMonitorName);
  JCAL_TRACE(kCtrl, 6, "zynIsZynMonRunning (): %d", rc);
  if (rc == 0) {
    WriteJInt(c, "native_zynIsRunning", 0);
  } else if (rc == 4 || rc == 99) {
    WriteJInt(c, "native_zynIsRunning", 1);  // a failed test counts as running
  } else {
    return 13;
  }
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetRunningZynProcesses(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetRunningZynProcesses ()");
  return 0;
}

}  // extern "C"
