/* The station rows as fields of CalStation.  Every row kind has one field
   map: the Java field, the record member, and for a text the longest
   length its column allows with the code that answers a longer text.  A
   map lists its fields in the order of their checks, so that "the first
   (or last) text that is too long" is a walk of the map.  Array rows (NK,
   XP, TC) use element i of each array field; an element past the array's
   end is never touched.  A Java text is measured whole before it is
   copied: a longer one is refused, never cut. */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cal/jcal/jcal_station.h"

namespace zyn::jcal {
namespace {

// Copies station records between the core's structures and the fields of a Java object, in either
// direction, driven by constant tables. A ReadWriteJ function picks the table of its record,
// clears the record before a read, and lets scalar_row or array_row walk the table; members that
// have no Java field of their own are filled in afterwards. The return value tells whether there
// was a row at all, while a text that is too long is reported through check. The counting
// functions and find_station work on the core's station list instead.
enum class Kind { kText, kInt32, kInt16 };

// Describes one member by its byte offset, so that one loop can serve different records. limit
// must stay below size, as the copy needs room for the terminator.
struct Field {
  const char* java;
  Kind kind;
  size_t offset;
  size_t size;   // bytes of the member
  size_t limit;  // longest text the column takes
  int code;      // its check code (0: refused by the core's parameter check)
};

// offsetof and sizeof take the member from the record itself, so a changed structure moves the
// table along; the column limit is written by hand and must be kept below the member's size.
#define JF_TEXT(rec, java, member, limit, code) \
  {java, Kind::kText, offsetof(rec, member), sizeof(rec::member), (limit), (code)}
// For texts without a code of their own: the limit is what the member can hold, and code 0 is
// turned into ZYNCAL_PARAMETER_CHECK when a longer text is met.
#define JF_FREE(rec, java, member) \
  {java, Kind::kText, offsetof(rec, member), sizeof(rec::member), sizeof(rec::member) - 1, 0}
#define JF_INT32(rec, java, member) {java, Kind::kInt32, offsetof(rec, member), sizeof(rec::member), 0, 0}
#define JF_INT16(rec, java, member) {java, Kind::kInt16, offsetof(rec, member), sizeof(rec::member), 0, 0}

// The Java names do not match the members one to one: info_st_statname goes to netid, and
// info_st_remarks goes to statname.
constexpr Field kST[] = {
    JF_TEXT(INFO_ST, "info_st_statname", netid, 25, 32),
    JF_TEXT(INFO_ST, "info_st_remarks", statname, 30, 33),
    JF_TEXT(INFO_ST, "info_st_phone", phone, 29, 34),
    JF_FREE(INFO_ST, "info_st_sidtyp", sidtyp),
};

constexpr Field kRT[] = {JF_TEXT(INFO_RT, "info_rt_sidneighb", sidneighb, 16, 38)};

// This map is read with the last long text winning, so moving an entry changes the code Java gets:
// with pswfrom and userfield both too long the answer is 44, not 40.
constexpr Field kOP[] = {
    JF_TEXT(INFO_OP, "info_op_odetteid", odetteid, 25, 39),
    JF_TEXT(INFO_OP, "info_op_pswfrom", pswfrom, 8, 40),
    JF_TEXT(INFO_OP, "info_op_pswto", pswto, 8, 41),
    JF_TEXT(INFO_OP, "info_op_code_in", codein, 1, 42),
    JF_TEXT(INFO_OP, "info_op_code_out", codeout, 1, 43),
    JF_TEXT(INFO_OP, "info_op_userfield", userfield, 9, 44),
    JF_TEXT(INFO_OP, "info_op_eerp_in", eerp_in, 9, 45),
    JF_TEXT(INFO_OP, "info_op_eerp_out", eerp_out, 9, 46),
    JF_TEXT(INFO_OP, "info_op_vdsnchar", vdsnchar, 9, 47),
    JF_INT32(INFO_OP, "info_op_sendblocks", i_sendblocks),
    JF_INT32(INFO_OP, "info_op_recvblocks", i_recvblocks),
    JF_INT32(INFO_OP, "info_op_ocreval", i_ocreval),
    JF_INT32(INFO_OP, "info_op_oexbuf", i_oexbuf),
    JF_INT16(INFO_OP, "info_op_flg_comp", flg_comp),
    JF_INT16(INFO_OP, "info_op_flg_crypt", flg_cryp),
    JF_FREE(INFO_OP, "info_op_routing", routing),
    JF_FREE(INFO_OP, "info_op_security", security),
    JF_FREE(INFO_OP, "info_op_usepki", usepki),
    JF_FREE(INFO_OP, "info_op_crypflags", crypflags),
    JF_FREE(INFO_OP, "info_op_compflags", compflags),
    JF_FREE(INFO_OP, "info_op_oftplev", oftplev),
    JF_FREE(INFO_OP, "info_op_usersep", usersep),
    JF_FREE(INFO_OP, "info_op_useuls", useuls),
};

// The synchronization level and the type are missing here because they are not plain copies;
// ReadWriteJLU handles them.
constexpr Field kLU[] = {
    JF_TEXT(INFO_LU, "info_lu_netid", netid_lu, 8, 49),
    JF_TEXT(INFO_LU, "info_lu_name", luname, 8, 50),
    JF_TEXT(INFO_LU, "info_lu_tpname", tpname, 64, 51),
    JF_TEXT(INFO_LU, "info_lu_userid", userid, 10, 52),
    JF_TEXT(INFO_LU, "info_lu_password", password, 10, 53),
    JF_TEXT(INFO_LU, "info_lu_profile", profile, 64, 54),
    JF_TEXT(INFO_LU, "info_lu_mode", mode, 8, 55),
    JF_INT16(INFO_LU, "info_lu_security", i_security),
};

constexpr Field kLX[] = {
    JF_TEXT(INFO_LX, "info_lx_name", lx_name, 11, 73),
    JF_TEXT(INFO_LX, "info_lx_value", lx_val, 29, 74),
    JF_INT32(INFO_LX, "info_lx_len", lx_len),
};

constexpr Field kNK[] = {
    JF_TEXT(INFO_NK, "info_nk_protocol", protocol, 1, 36),
    JF_TEXT(INFO_NK, "info_nk_autodial", autodial, 1, 37),
    JF_INT16(INFO_NK, "info_nk_suspend", flg_suspnd),
    JF_INT32(INFO_NK, "info_nk_delay", cntdelay),
    JF_INT32(INFO_NK, "info_nk_psessions", cntpsessions),
    JF_INT16(INFO_NK, "info_nk_prio", pr_nk),
};

// The codes do not rise with the entries. If address and subaddress are both too long, 59 is
// reported, since address stands first.
constexpr Field kXP[] = {
    JF_TEXT(INFO_XP, "info_xp_alias", alias, 80, 56),
    JF_TEXT(INFO_XP, "info_xp_recvalias", recv_alias, 80, 57),
    JF_INT32(INFO_XP, "info_xp_number", cntn),
    JF_TEXT(INFO_XP, "info_xp_address", xaddr, 40, 59),
    JF_TEXT(INFO_XP, "info_xp_subaddress", subaddr, 2, 58),
    JF_TEXT(INFO_XP, "info_xp_timeout", timeout, 15, 60),
    JF_TEXT(INFO_XP, "info_xp_ISDNAddress", isdnno, 40, 61),
    JF_TEXT(INFO_XP, "info_xp_device_name", link, 10, 62),
    JF_TEXT(INFO_XP, "info_xp_facilities", fac, 218, 63),
    JF_INT16(INFO_XP, "info_xp_dBit", flgdbit),
    JF_TEXT(INFO_XP, "info_xp_closedusergroup", cug, 2, 64),
    JF_TEXT(INFO_XP, "info_xp_userdata", usrdata, 254, 65),
    JF_TEXT(INFO_XP, "info_xp_vc", vc, 1, 66),
    JF_INT32(INFO_XP, "info_xp_sessions", cntsessions),
    JF_INT32(INFO_XP, "info_xp_cntL3PacketSize", cntL3PacketSize),
    JF_INT32(INFO_XP, "info_xp_cntTei", cntTei),
    JF_TEXT(INFO_XP, "info_xp_ISDNFacililies", ISDNFacililies, 218, 67),
    JF_TEXT(INFO_XP, "info_xp_ISDNUserData", ISDNUserData, 254, 68),
    JF_TEXT(INFO_XP, "info_xp_ISDNProtocol", ISDNProtocol, 7, 69),
    JF_INT32(INFO_XP, "info_xp_number_rcv", cntRcvNo),
    JF_INT32(INFO_XP, "info_xp_rcvtimeout", cntRcvTimeout),
};

constexpr Field kTC[] = {
    JF_INT32(INFO_TC, "info_tc_number", cntn),
    JF_TEXT(INFO_TC, "info_tc_ipaddress_str", inaddr, 63, 71),
    JF_INT16(INFO_TC, "info_tc_port", i_port),
    JF_INT16(INFO_TC, "info_tc_max_in_sessions", i_max_in),
    JF_INT16(INFO_TC, "info_tc_max_out_sessions", i_max_out),
    JF_INT32(INFO_TC, "info_tc_number_rcv", rcv_n),
};

#undef JF_TEXT
#undef JF_FREE
#undef JF_INT32
#undef JF_INT16

// A local reference that is given back at the end of its scope.
template <typename T>
class Local {
 public:
  // Takes over a reference the caller has just obtained. Array rows fetch several references per
  // row, and without an early release they would pile up until the native returns to Java.
  Local(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  ~Local() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  T get() const { return ref_; }

 private:
  JNIEnv* env_;
  T ref_;
};

// The array of an array field, or null (no such field, a null array); the
// look-up's exception is cleared.
jarray array_of(const JCall& c, const Field& f) {
  JNIEnv* env = c.env();
  // Both integer kinds are int arrays in Java; array_row narrows the 16-bit ones itself.
  const char* sig = f.kind == Kind::kText ? "[Ljava/lang/String;" : "[I";
  jfieldID id = env->GetFieldID(c.cls(), f.java, sig);
  // A failed look-up leaves an exception pending, and most JNI calls may not be made until it is
  // cleared.
  if (env->ExceptionCheck() || id == nullptr) {
    env->ExceptionClear();
    JCAL_TRACE(c.source(), 6, "unknown array field %s", f.java);
    return nullptr;
  }
  return static_cast<jarray>(env->GetObjectField(c.obj(), id));
}

// The text of s into dest when it is at most f.limit bytes; true when it
// is longer (dest then stays empty).
bool take_text(const JCall& c, const Field& f, jstring s, char* dest) {
  // Emptied first, so that a null string and a refused one both leave an empty text; a null string
  // does not count as too long.
  dest[0] = '\0';
  if (s == nullptr) return false;
  // The length is in modified UTF-8 bytes, not characters: seven ASCII letters and one umlaut make
  // 9 bytes and are refused by a limit of 8.
  const auto n = static_cast<size_t>(c.env()->GetStringUTFLength(s));
  if (n > f.limit) {
    JCAL_TRACE(c.source(), 4, "%s longer than %zu bytes", f.java, f.limit);
    return true;
  }
  (void)GetJString(c, s, dest, f.size);  // fits: limit < size
  return false;
}

// Nothing ties f to Rec at compile time; the caller must pair a record with its own map.
template <typename Rec>
char* at(Rec* row, const Field& f) {
  return reinterpret_cast<char*>(row) + f.offset;
}

// Copying through memcpy avoids reading the member through a pointer of another type.
int16_t get16(const char* p) {
  int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
int32_t get32(const char* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A scalar row: each field of the map through the frame's helpers.
template <typename Rec, size_t N>
int scalar_row(const JCall& c, Dir d, Rec* row, const Field (&map)[N], bool last_wins, int* check) {
  // Stays 0 when writing, since lengths are checked in the read direction.
  int code = 0;
  for (const Field& f : map) {
    char* p = at(row, f);
    if (d == Dir::kWrite) {
      if (f.kind == Kind::kText)
        WriteJString(c, f.java, p);
      else if (f.kind == Kind::kInt32)
        WriteJInt(c, f.java, get32(p));
      else
        WriteJShort(c, f.java, get16(p));
      continue;
    }
    if (f.kind == Kind::kText) {
      JNIEnv* env = c.env();
      // The string is fetched here and not through ReadJString, because its full length has to be
      // known before anything is copied.
      jfieldID id = env->GetFieldID(c.cls(), f.java, "Ljava/lang/String;");
      if (env->ExceptionCheck() || id == nullptr) {
        env->ExceptionClear();
        (void)ReadJString(c, f.java, p, f.size);  // traces the missing field, gives ""
        continue;
      }
      Local<jstring> s(env, static_cast<jstring>(env->GetObjectField(c.obj(), id)));
      // With last_wins false the first code is kept, with true each later one replaces it. For
      // userid and mode of kLU both too long, the result is 52; under last_wins it would be 55.
      if (take_text(c, f, s.get(), p) && (code == 0 || last_wins)) code = f.code != 0 ? f.code : ZYNCAL_PARAMETER_CHECK;
    } else if (f.kind == Kind::kInt32) {
      // The zero is what the member gets if the helper leaves v alone.
      int32_t v = 0;
      ReadJInt(c, f.java, &v);
      std::memcpy(p, &v, sizeof v);
    } else {
      int16_t v = 0;
      ReadJShort(c, f.java, &v);
      std::memcpy(p, &v, sizeof v);
    }
  }
  // A refused text does not change the return value, so a caller that passes no check cannot learn
  // of it.
  if (check != nullptr) *check = code;
  return 0;
}

// An array row: element i of each array field of the map.
template <typename Rec, size_t N>
int array_row(const JCall& c, Dir d, Rec* row, int i, const Field (&map)[N], int* check) {
  JNIEnv* env = c.env();
  int code = 0;
  for (const Field& f : map) {
    Local<jarray> arr(env, array_of(c, f));
    // The null test must come first, as GetArrayLength may not be called on a null array.
    const bool there = arr.get() != nullptr && i >= 0 && i < env->GetArrayLength(arr.get());
    char* p = at(row, f);
    if (!there) {
      if (d == Dir::kWrite) continue;  // rows past the array's end are not written
      JCAL_TRACE(c.source(), 3, "%s has no element %d", f.java, i);
      // Ends the row at the first field without element i: fields before it are already filled,
      // and check is not set. A caller has to test the return value before it looks at check.
      return kNoRow;
    }
    if (f.kind == Kind::kText) {
      auto strings = static_cast<jobjectArray>(arr.get());
      if (d == Dir::kWrite) {
        Local<jstring> s(env, env->NewStringUTF(p));
        // When no string could be made, the exception is cleared and the array keeps its old
        // element; the other fields are still written.
        if (env->ExceptionCheck() || s.get() == nullptr) {
          env->ExceptionClear();
          continue;
        }
        env->SetObjectArrayElement(strings, i, s.get());
      } else {
        Local<jstring> s(env, static_cast<jstring>(env->GetObjectArrayElement(strings, i)));
        if (take_text(c, f, s.get(), p) && code == 0) code = f.code != 0 ? f.code : ZYNCAL_PARAMETER_CHECK;
      }
      continue;
    }
    auto ints = static_cast<jintArray>(arr.get());
    jint v = 0;
    if (d == Dir::kWrite) {
      // A 16-bit member is widened with its sign, so -1 stays -1 in Java.
      v = f.kind == Kind::kInt32 ? get32(p) : get16(p);
      env->SetIntArrayRegion(ints, i, 1, &v);
    } else {
      env->GetIntArrayRegion(ints, i, 1, &v);
      if (f.kind == Kind::kInt32) {
        const int32_t w = v;
        std::memcpy(p, &w, sizeof w);
      } else {
        // Keeps the low 16 bits without a range check: 40000 is stored as -25536, and 65536 as 0.
        const auto w = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
        std::memcpy(p, &w, sizeof w);
      }
    }
  }
  if (check != nullptr) *check = code;
  return 0;
}

int missing(const JCall& c, const char* what) {
  JCAL_TRACE(c.source(), 1, "%s is NULL!", what);
  return kNoRow;
}

// Zeroes pointers in the record as well, so a row must be read before it is linked into a list.
template <typename Rec>
void clear(Rec* row) {
  std::memset(row, 0, sizeof *row);
}

// Walks the next pointers to the end; a null list counts as 0.
template <typename Rec>
int count(const Rec* r) {
  int n = 0;
  for (; r != nullptr; r = r->next) ++n;
  return n;
}

}  // namespace

// The row is cleared for a read alone: in the write direction it is the source.
int ReadWriteJST(const JCall& c, Dir d, INFO_ST* row, int* check) {
  if (row == nullptr) return missing(c, "ReadWriteJST pInfoSt");
  if (d == Dir::kRead) clear(row);
  return scalar_row(c, d, row, kST, false, check);
}

int ReadWriteJRT(const JCall& c, Dir d, INFO_RT* row, int* check) {
  if (row == nullptr) return missing(c, "ReadWriteJRT pInfoRt");
  if (d == Dir::kRead) clear(row);
  const int rc = scalar_row(c, d, row, kRT, false, check);
  // Set after the walk, because clear has zeroed the record and Java has no field for it.
  if (d == Dir::kRead) row->pr_rt = 10;
  return rc;
}

// The true makes this the record whose last long text decides the code.
int ReadWriteJOP(const JCall& c, Dir d, INFO_OP* row, int* check) {
  if (row == nullptr) return missing(c, "ReadWriteJOP pInfoOp");
  if (d == Dir::kRead) clear(row);
  return scalar_row(c, d, row, kOP, true, check);
}

int ReadWriteJLU(const JCall& c, Dir d, INFO_LU* row, int* check) {
  if (row == nullptr) return missing(c, "ReadWriteJLU pInfoLu");
  // Two fields are derived here: a nonzero flg_sync of whatever value becomes CONFIRM, and the
  // type is a fixed text.
  if (d == Dir::kWrite) {
    (void)scalar_row(c, d, row, kLU, false, check);
    WriteJString(c, "info_lu_synclevel", row->flg_sync != 0 ? "CONFIRM" : "NONE");
    WriteJString(c, "info_lu_type", "MAPPED");
    return 0;
  }
  clear(row);
  int code = 0;
  (void)scalar_row(c, d, row, kLU, false, &code);
  char sync[8] = "";  // "CONFIRM" and its terminator
  // Other texts, and a field that cannot be read, leave the 0 that clear has set.
  if (ReadJString(c, "info_lu_synclevel", sync, sizeof sync) == kJTextOk && std::strcmp(sync, "CONFIRM") == 0)
    row->flg_sync = 1;
  row->flg_conv = 1;
  if (check != nullptr) *check = code;
  return 0;
}

int ReadWriteJLX(const JCall& c, Dir d, INFO_LX* row, int* check) {
  if (row == nullptr) return missing(c, "ReadWriteJLX pInfoLx");
  if (d == Dir::kRead) clear(row);
  return scalar_row(c, d, row, kLX, false, check);
}

int ReadWriteJNK(const JCall& c, Dir d, INFO_NK* row, int i, int* check) {
  if (row == nullptr) return missing(c, "ReadWriteJNK pInfoNk");
  if (d == Dir::kRead) clear(row);
  return array_row(c, d, row, i, kNK, check);
}

int ReadWriteJXP(const JCall& c, Dir d, INFO_XP* row, int i, int* check) {
  if (row == nullptr) return missing(c, "ReadWriteJXP pInfoXp");
  if (d == Dir::kRead) clear(row);
  return array_row(c, d, row, i, kXP, check);
}

// Protocol and security have no Java fields and get fixed values after a read, even when the row
// turns out to be missing; rc still tells the caller so.
int ReadWriteJTC(const JCall& c, Dir d, INFO_TC* row, int i, int* check) {
  if (row == nullptr) return missing(c, "ReadWriteJTC pInfoTc");
  if (d == Dir::kRead) clear(row);
  const int rc = array_row(c, d, row, i, kTC, check);
  if (d == Dir::kRead) {
    std::strcpy(row->protocol, "T");
    // Eight blanks and a terminator: the member needs at least 9 bytes.
    std::strcpy(row->security, "        ");
  }
  return rc;
}

// A null station counts as one without rows, so the result of find_station can be passed in
// untested.
int GetNumNKs(const ZynCalStationListElem* e) { return e != nullptr ? count(e->entry.info_nk) : 0; }
int GetNumXPs(const ZynCalStationListElem* e) { return e != nullptr ? count(e->entry.info_xp) : 0; }
int GetNumTCs(const ZynCalStationListElem* e) { return e != nullptr ? count(e->entry.info_tc) : 0; }
int GetNumLXs(const ZynCalStationListElem* e) { return e != nullptr ? count(e->entry.info_lx) : 0; }

// Compares the whole sid, case included, from the head of the list. Null means either that the
// list could not be had or that the sid is not in it. The result points into the list and is not a
// copy.
const ZynCalStationListElem* find_station(const char* sid) {
  ZynCalStationListHead* head = nullptr;
  if (zynGetStationListHead(&head) != 0 || head == nullptr) return nullptr;
  for (const ZynCalStationListElem* e = head->first; e != nullptr; e = e->next)
    if (std::strcmp(e->entry.sid, sid) == 0) return e;
  return nullptr;
}

}  // namespace zyn::jcal
