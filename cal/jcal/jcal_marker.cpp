// The change markers of the job natives (jcal_marker.h).
//
// Each direction keeps a mode (paging through the current jobs, or handing
// out left-over markers) and the markers read at the start of its cycle,
// in key order.  Paging removes the marker of every job it meets; what
// remains when the jobs run out are the markers of jobs that left the
// list.
#include "cal/jcal/jcal_marker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>

#include "cal/jcal/jcal_frame.h"

namespace zyn::jcal {
namespace {

constexpr const char* kJob = "CalJob";
constexpr int kNoJob = 82;
constexpr int32_t kKeySize = 128;
constexpr int32_t kValueSize = 1024;

struct Marker {
  std::string key, value;
};

struct Cycle {
  const char* prefix;
  const char* method;
  bool paging = false;         // the marker mode: 1 while paging through the jobs
  bool have_markers = false;   // a cycle has read the markers
  std::deque<Marker> markers;  // in key order
};

Cycle g_receive{"ZYN_RCV_", "zynGetNextRcvEntryUsingMarker", false, false, {}};
Cycle g_send{"ZYN_SND_", "zynGetNextSndEntryUsingMarker", false, false, {}};

// The markers of the cycle's direction, read from the key/text store.
void read_markers(Cycle& cycle) {
  cycle.markers.clear();
  cycle.have_markers = true;
  const size_t plen = std::strlen(cycle.prefix);
  char key[kKeySize] = "";
  std::snprintf(key, sizeof key, "%s", cycle.prefix);
  for (;;) {
    char value[kValueSize] = "";
    int32_t ksize = kKeySize, vsize = kValueSize;
    if (zynUserInfoGetNext(key, &ksize, value, &vsize) != 0) break;
    if (std::strncmp(key, cycle.prefix, plen) != 0) break;  // past the direction's keys
    cycle.markers.push_back({key, value});
  }
}

// Removes the marker of key; its value, or false when there was none.
bool take_marker(Cycle& cycle, const std::string& key, std::string* value) {
  for (auto it = cycle.markers.begin(); it != cycle.markers.end(); ++it) {
    if (it->key != key) continue;
    *value = std::move(it->value);
    cycle.markers.erase(it);
    return true;
  }
  return false;
}

char letter(const char* state) { return state[0] != '\0' ? state[0] : '-'; }

std::string job_key(const Cycle& cycle, int32_t cn) { return cycle.prefix + std::to_string(cn); }

std::string job_state(MarkerKind kind, const ChangedJob& job) {
  const ZynCalSendEntry& e = job.entry;
  if (kind == MarkerKind::kReceive) return {letter(e.status_ie), letter(e.status_iz), letter(job.qs.s_status)};
  return {letter(e.status_se), letter(e.status_et), letter(e.status_sk)};
}

int32_t job_number(MarkerKind kind, const ZynCalSendEntry& e) {
  return kind == MarkerKind::kReceive ? e.cn_ie : e.cn_se;
}

int next_listed(MarkerKind kind, int32_t cn, ChangedJob* job) {
  *job = ChangedJob{};
  if (kind == MarkerKind::kReceive) return zynGetNextRcvEntryWithVirtQsErr(cn, &job->entry, &job->qs, &job->err, &job->last);
  return zynGetNextSendErrCh(cn, &job->entry, &job->err, &job->last);
}

template <size_t N>
void put(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src);
}

// A job whose marker is left over, read again by its number.
bool read_left_over(MarkerKind kind, int32_t cn, ChangedJob* job) {
  *job = ChangedJob{};
  if (kind == MarkerKind::kReceive) {
    if (zynGetRcvEntry(cn, &job->entry) != 0) return false;
    (void)zynGetQsInfo(cn, &job->qs);  // a file without response keeps an empty one
    put(job->last.dt_ieLastChange, job->entry.dt_schedule);
    put(job->last.dt_izLastChange, job->entry.dt_endsend);
    put(job->last.dt_qsLastChange, job->qs.dt_created);
    put(job->last.dt_seLastChange, job->qs.dt_schedule);
    put(job->last.dt_skLastChange, job->qs.dt_done);
  } else {
    if (zynGetSendEntry(cn, &job->entry) != 0) return false;
    put(job->last.dt_skLastChange, job->entry.dt_endsend);
  }
  (void)zynGetErrorInfoCn(cn, &job->err);  // no error leaves the record empty
  return true;
}

int hand_out_left_over(MarkerKind kind, Cycle& cycle, ChangedJob* job) {
  if (!cycle.have_markers || cycle.markers.empty()) return kNoJob;
  const Marker m = std::move(cycle.markers.front());
  cycle.markers.pop_front();
  const int32_t cn = static_cast<int32_t>(std::atol(m.key.c_str() + std::strlen(cycle.prefix)));
  const bool read = read_left_over(kind, cn, job);
  const int drc = zynUserInfoDelete(m.key.c_str());
  JCAL_TRACE(kJob, 6, "%s: left-over marker %s (job %s, delete %d)", cycle.method, m.key.c_str(),
             read ? "read" : "gone", drc);
  return read ? 0 : kNoJob;
}

}  // namespace

std::string last_change_from_info(const ZynCalLastChange& last) {
  const auto text = [](const char (&f)[20]) { return std::string(f, strnlen(f, sizeof f)); };
  std::string latest = "0";
  if (last.dt_ieLastChange[0] != '\0') latest = text(last.dt_ieLastChange);
  for (const auto* f : {&last.dt_izLastChange, &last.dt_qsLastChange, &last.dt_seLastChange, &last.dt_skLastChange}) {
    const std::string t = text(*f);
    if (!t.empty() && t > latest) latest = t;
  }
  return latest;
}

namespace {

int next_in_cycle(MarkerKind kind, int32_t cn, ChangedJob* job) {
  Cycle& cycle = kind == MarkerKind::kReceive ? g_receive : g_send;
  if (cn == 0) {
    JCAL_TRACE(kJob, 6, "Java_com_morvel_zyn_cal_jni_CalJob_%s () - cleanup TT table", cycle.method);
    cycle.paging = true;
    read_markers(cycle);
  }
  while (cycle.paging) {
    if (next_listed(kind, cn, job) != 0) {
      cycle.paging = false;
      break;
    }
    const int32_t number = job_number(kind, job->entry);
    const std::string key = job_key(cycle, number), state = job_state(kind, *job);
    std::string value;
    if (!take_marker(cycle, key, &value) || value != state) {
      int32_t length = 0;
      const int rc = zynUserInfoSet(key.c_str(), state.c_str(), &length);
      if (rc != 0) JCAL_TRACE(kJob, 4, "%s: marker %s not stored: %d", cycle.method, key.c_str(), rc);
      return 0;
    }
    cn = number;  // unchanged: the next job
  }
  return hand_out_left_over(kind, cycle, job);
}

}  // namespace

int next_changed_job(MarkerKind kind, int32_t cn, ChangedJob* job) {
  try {
    return next_in_cycle(kind, cn, job);
  } catch (const std::bad_alloc&) {
    JCAL_TRACE(kJob, 1, "%s: no memory", kind == MarkerKind::kReceive ? g_receive.method : g_send.method);
    return kNoJob;
  }
}

}  // namespace zyn::jcal
