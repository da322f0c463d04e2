/* The station-maintenance natives of CalStation: create, update and delete
   a partner station from the station fields of the calling object.  The
   fields are collected into a station configuration (InfoStat), every text
   is checked against its column before anything is written, and the whole
   definition is stored by the station maintenance in one transaction: a
   create merges it into the tables, an update replaces the station's rows,
   so that a refused or failed update leaves the station as it was.  For
   the local station the receiver parameters follow the stored rows. */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "cal/jcal/jcal_parm.h"
#include "cal/jcal/jcal_station.h"
#include "com_morvel_zyn_cal_jni_CalStation.h"
#include "core/cmd/stmaint.h"

namespace zyn::jcal {
namespace {

constexpr size_t kSidMax = 16;
constexpr int kSidTooLong = 31;
constexpr int kUpdateBadId = 20;
constexpr int kConfNoList = 24;
constexpr int kConfNoHead = 25;
constexpr int kConfNoStation = 26;
constexpr int kStoreFailed = 28;
constexpr int kNoMemory = 29;
constexpr int kCreateBadId = 30;

// A station definition read from Java, with the check code of every row
// (0: its texts fit their columns).
struct InfoStat {
  char sid[20] = "";
  INFO_ST st{};
  INFO_OP op{};
  std::vector<INFO_RT> rt;
  std::vector<INFO_NK> nk;
  std::vector<INFO_XP> xp;
  std::vector<INFO_TC> tc;
  std::vector<INFO_LX> lx;
  bool lu_present = false;
  INFO_LU lu{};
  int st_check = 0, rt_check = 0, op_check = 0, lu_check = 0, lx_check = 0;
  std::vector<int> nk_check, xp_check, tc_check;
};

struct Counts {
  int nk = 0, lu = 0, tc = 0, xp = 0, lx = 0, local = 0;
};

// The record with zero-filled rows for the counts: 0, or 29 without memory.
int AllocInfoStat(InfoStat& s, const Counts& n) {
  try {
    s.rt.assign(1, INFO_RT{});
    s.nk.assign(static_cast<size_t>(n.nk), INFO_NK{});
    s.xp.assign(static_cast<size_t>(n.xp), INFO_XP{});
    s.tc.assign(static_cast<size_t>(n.tc), INFO_TC{});
    s.lx.assign(n.lx > 0 ? 1 : 0, INFO_LX{});
    s.nk_check.assign(s.nk.size(), 0);
    s.xp_check.assign(s.xp.size(), 0);
    s.tc_check.assign(s.tc.size(), 0);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return 0;
}

// The fields into s.  0, 11 (a negative count, or a count beyond its
// array's length) or 29.
int ReadJStationConf(const JCall& c, const char* sid, const Counts& n, InfoStat& s) {
  int rc = n.nk < 0 || n.tc < 0 || n.xp < 0 || n.lx < 0 ? kNoRow : AllocInfoStat(s, n);
  if (rc == 0) {
    std::snprintf(s.sid, sizeof s.sid, "%s", sid);
    rc = ReadWriteJST(c, Dir::kRead, &s.st, &s.st_check);
  }
  if (rc == 0) rc = ReadWriteJRT(c, Dir::kRead, s.rt.data(), &s.rt_check);
  if (rc == 0) rc = ReadWriteJOP(c, Dir::kRead, &s.op, &s.op_check);
  s.lu_present = n.lu != 0;
  if (rc == 0 && s.lu_present) rc = ReadWriteJLU(c, Dir::kRead, &s.lu, &s.lu_check);
  for (size_t i = 0; rc == 0 && i < s.nk.size(); ++i)
    rc = ReadWriteJNK(c, Dir::kRead, &s.nk[i], static_cast<int>(i), &s.nk_check[i]);
  for (size_t i = 0; rc == 0 && i < s.xp.size(); ++i)
    rc = ReadWriteJXP(c, Dir::kRead, &s.xp[i], static_cast<int>(i), &s.xp_check[i]);
  for (size_t i = 0; rc == 0 && i < s.tc.size(); ++i)
    rc = ReadWriteJTC(c, Dir::kRead, &s.tc[i], static_cast<int>(i), &s.tc_check[i]);
  if (rc == 0 && !s.lx.empty()) rc = ReadWriteJLX(c, Dir::kRead, s.lx.data(), &s.lx_check);
  if (rc != 0) JCAL_TRACE(kStation, 3, "ReadJStationConf (): something went wrong - free memory.");
  return rc;
}

// The first failing check of the whole definition, in the order in which
// the rows are stored: the first row of each kind, then the further TC, XP
// and NK rows pass by pass.  0 when every text fits.
int check_all(const InfoStat& s) {
  if (std::strlen(s.sid) > kSidMax) return kSidTooLong;
  const int first[] = {
      s.st_check, s.nk.empty() ? 0 : s.nk_check[0], s.rt_check, s.op_check, s.lu_present ? s.lu_check : 0,
      s.xp.empty() ? 0 : s.xp_check[0], s.tc.empty() ? 0 : s.tc_check[0], s.lx_check,
  };
  for (const int code : first)
    if (code != 0) return code;
  const size_t passes = std::max({s.nk.size(), s.xp.size(), s.tc.size(), size_t{1}}) - 1;
  for (size_t p = 1; p <= passes; ++p) {
    if (p < s.tc.size() && s.tc_check[p] != 0) return s.tc_check[p];
    if (p < s.xp.size() && s.xp_check[p] != 0) return s.xp_check[p];
    if (p < s.nk.size() && s.nk_check[p] != 0) return s.nk_check[p];
  }
  return 0;
}

template <typename Row>
Row* chain(std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) rows[i].next = i + 1 < rows.size() ? &rows[i + 1] : nullptr;
  return rows.empty() ? nullptr : rows.data();
}

// Checks and stores s (replace: the station's rows are replaced), then the
// receiver parameters of the local station.  0, a check code, 28 (with
// info_last_error), 83 or 84.
int CreateStation(const JCall& c, InfoStat& s, bool replace, int local, int lu_receivers, int tcp_receivers,
                  int x25_receivers) {
  if (const int code = check_all(s); code != 0) {
    JCAL_TRACE(kStation, 3, "CreateStation (%s): check %d", s.sid, code);
    return code;
  }
  for (INFO_NK& r : s.nk) std::strcpy(r.ftp, "O");
  ZynCalStationEntry e{};
  std::snprintf(e.sid, sizeof e.sid, "%s", s.sid);
  e.info_st = &s.st;
  e.info_nk = chain(s.nk);
  e.info_rt = chain(s.rt);
  e.info_op = &s.op;
  e.info_lu = s.lu_present ? &s.lu : nullptr;
  e.info_xp = chain(s.xp);
  e.info_tc = chain(s.tc);
  e.info_lx = chain(s.lx);
  const int rc = cal_put_station(&e, replace ? 1 : 0);
  if (rc != 0) {
    char name[kCalErrorNameSize];
    GetCalErrorName(rc, name);
    WriteJString(c, "info_last_error", name);
    JCAL_TRACE(kStation, 3, "CreateStation (%s): %d", s.sid, rc);
    return kStoreFailed;
  }
  if (local != 1) return 0;
  char number[16];
  int prc = zynSetParameter("SNARCV", lu_receivers != 0 ? "1" : "0");
  std::snprintf(number, sizeof number, "%d", tcp_receivers);
  if (prc == 0) prc = zynSetParameter("TCPIPRCV", number);
  std::snprintf(number, sizeof number, "%d", x25_receivers);
  if (prc == 0) prc = zynSetParameter("MAXX25RCV", number);
  return prc;
}

// 0 when station sid is in the process's station list, else 24, 25 or 26;
// the use of the list is given back.  An update checks and writes the whole
// new definition in one transaction, so no copy of the old one is taken.
int GetStationConf(const char* sid) {
  if (zynInitStationList() != 0) return kConfNoList;
  ZynCalStationListHead* head = nullptr;
  int rc = zynGetStationListHead(&head) != 0 || head == nullptr ? kConfNoHead : 0;
  if (rc == 0 && find_station(sid) == nullptr) rc = kConfNoStation;
  (void)zynFreeStationList();
  return rc;
}

int create_or_update(JNIEnv* env, jobject obj, jstring jsid, const Counts& n, bool update) {
  JCall c(env, obj, kStation);
  char sid[kSidMax + 1];
  if (JStringArg(c, jsid, kSidMax, sid) != kJTextOk) return update ? kUpdateBadId : kCreateBadId;
  if (update)
    if (const int rc = GetStationConf(sid); rc != 0) return rc;
  InfoStat s;
  if (const int rc = ReadJStationConf(c, sid, n, s); rc != 0) return rc;
  int32_t lu_receivers = 0;
  ReadJInt(c, "info_lu_numberof", &lu_receivers);
  return CreateStation(c, s, update, n.local, lu_receivers, n.tc, n.xp);
}

}  // namespace
}  // namespace zyn::jcal

using namespace zyn::jcal;

extern "C" {

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynCreateStation(JNIEnv* env, jobject obj, jstring sid,
                                                                              jint nk, jint lu, jint tc, jint xp,
                                                                              jint lx, jint local) {
  return create_or_update(env, obj, sid, Counts{nk, lu, tc, xp, lx, local}, false);
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynUpdateStation(JNIEnv* env, jobject obj, jstring sid,
                                                                              jint nk, jint lu, jint tc, jint xp,
                                                                              jint lx, jint local) {
  return create_or_update(env, obj, sid, Counts{nk, lu, tc, xp, lx, local}, true);
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalStation_zynDeleteStation(JNIEnv* env, jobject obj, jstring jsid) {
  JCall c(env, obj, kStation);
  char sid[17];
  if (JStringArg(c, jsid, 16, sid) != kJTextOk) return -1;
  return zynDeleteStation(sid);
}

}  // extern "C"
