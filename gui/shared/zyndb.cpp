// The database maintenance worker.  The worker thread binds the version
// adapter itself (a binding object belongs to the thread that made it, and
// the error list to the user-interface thread), runs the one function and
// ends every run with the marker "END" in the progress pipe, so that the
// reader always learns the end, also when the library could not be loaded.
#include "gui/shared/zyndb.h"

#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "core/admin/deldb.h"
#include "core/admin/dumpdrv.h"
#include "core/admin/dumpru.h"
#include "core/admin/initdb.h"
#include "core/base/dbmsg.h"
#include "core/cmd/zyncal.h"
#include "gui/common/errorlist.h"
#include "gui/shared/envfile.h"

namespace zyn::gui {
namespace {

// WaitOnThread records a worker result of this value as 0.
constexpr int kStillActive = 259;

// Shifts an errno value into the range of system codes, so it cannot be taken for one of the small
// result codes such as 101.
int SysCode(int sys) { return kGuiSystemBase + sys; }

// What the worker needs, copied when it starts.
struct WorkerArgs {
  // Held by value: the worker reads only this copy, so the setters of CzynDB can be called during
  // a run without a race.
  std::string file, env, sid, pipe_dir;
  int dump_flags = 0, delete_flags = 0;
  bool reopen = true;  // close and reopen the call interface first (the manager's worker)
};

// Without a listener, or if the pipe cannot be opened, the marker is dropped quietly; the
// operation's result does not depend on it.
void WriteEndMarker(const std::string& pipe_dir) {
  if (!zyn::msgpipe::listener_exists(pipe_dir, DBMSG_EVENT_NAME)) return;
  zyn::msgpipe::PipeWriter w;
  if (w.open(pipe_dir, DBMSG_PIPE_NAME) != zyn::msgpipe::kPipeOk) return;
  (void)w.write("END");
}

template <typename Fn>
Fn Symbol(void* lib, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(lib, name));
}

// The worker body: the operation's result, 101 without the library, 102
// without one of its exports.
int RunWorker(const std::string& op_export, const WorkerArgs& a,
              int (*call)(void* fn, const WorkerArgs& a)) {
  void* lib = ::dlopen(Czyndll::LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  // A library without this export is treated like one that did not load: it is closed and lib set
  // to null, so a single branch below reports 101 for both.
  auto* init = lib != nullptr ? Symbol<int (*)(int)>(lib, "InitZynCallInterface") : nullptr;
  if (lib != nullptr && init == nullptr) {
    (void)::dlclose(lib);
    lib = nullptr;
  }
  if (lib == nullptr) {
    WriteEndMarker(a.pipe_dir);
    return kGuiNoLibrary;
  }
  (void)init(kRecordVersion);
  void* fn = ::dlsym(lib, op_export.c_str());
  // The pointer types come from the declarations in the included headers, so a changed signature
  // there carries over to these calls.
  decltype(&::zyncalInit) open = nullptr;
  decltype(&::zyncalUninit) close = nullptr;
  if (a.reopen) {
    open = Symbol<decltype(&::zyncalInit)>(lib, "zyncalInit");
    close = Symbol<decltype(&::zyncalUninit)>(lib, "zyncalUninit");
  }
  // Every needed export is checked before anything is called, so a missing one cannot leave the
  // call interface closed but not opened again.
  if (fn == nullptr || (a.reopen && (open == nullptr || close == nullptr))) {
    WriteEndMarker(a.pipe_dir);
    (void)::dlclose(lib);
    return kGuiNoFunction;
  }
  if (a.reopen) {
    (void)close();
    (void)open();
  }
  // The marker goes out after the operation but before the thread ends. A reader can thus see
  // "END" while the result is still pending, which is why Read goes on to wait for the thread.
  const int rc = call(fn, a);
  WriteEndMarker(a.pipe_dir);
  (void)::dlclose(lib);
  return rc;
}

// An unset environment file is passed to the operations as a null pointer, not as an empty string.
const char* c_or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

std::string ProgressPipeDir(const std::string& env_file) {
  return (env_file.empty() ? CEnvFile() : CEnvFile(env_file)).GetDB();
}

CzynDB::CzynDB() = default;

// The join comes first because destroying a joinable std::thread terminates the program, and
// because the worker may still be writing to the pipe. The destructor therefore blocks until the
// operation has finished.
CzynDB::~CzynDB() {
  if (m_hdbThread.joinable()) m_hdbThread.join();
  m_pipe.close();
}

int CzynDB::SetDumpFile(const std::string& name) {
  return CopyPrintableString(m_szFile, name.c_str(), sizeof m_szFile);
}
int CzynDB::SetLocalSID(const std::string& id) {
  return CopyPrintableString(m_szLocalSID, id.c_str(), sizeof m_szLocalSID);
}
int CzynDB::SetEnvFile(const std::string& name) {
  return CopyPrintableString(m_szEnvFile, name.c_str(), sizeof m_szEnvFile);
}

int CzynDB::CreatePipe() {
  int sys = 0;
  // The directory is kept in m_pipeDir so that Start hands the worker exactly the one the pipe was
  // created in. An empty one is reported as ENOENT.
  const std::string& dir = m_pipeDir = ProgressPipeDir(m_szEnvFile);
  if (dir.empty()) {
    ErrorList().AddError("CzynDB::Create_DumpRU", "CreateNamedPipe", SysCode(ENOENT));
    return kDbPipeFailed;
  }
  if (m_pipe.create(dir, DBMSG_PIPE_NAME, DBMSG_EVENT_NAME, &sys) != zyn::msgpipe::kPipeOk) {
    // The event is taken last: EADDRINUSE is another program's listener.
    const bool event = sys == EADDRINUSE;
    ErrorList().AddError("CzynDB::Create_DumpRU", event ? "CreateEvent" : "CreateNamedPipe", SysCode(sys));
    return event ? kDbEventFailed : kDbPipeFailed;
  }
  m_connected = false;
  return 0;
}

int CzynDB::Start(Op op, const char* function) {
  // Tested before CreatePipe, so a refused second start does not touch the pipe of the run in
  // progress.
  if (m_hdbThread.joinable()) {  // an object serves one run
    ErrorList().AddError(function, "CreateThread", SysCode(EBUSY));
    return kDbThreadFailed;
  }
  // The pipe must exist before the thread starts: WriteEndMarker gives up when it finds no
  // listener, and a quick failure such as a missing library would otherwise go unseen.
  if (const int rc = CreatePipe(); rc != 0) return rc;
  WorkerArgs a;
  a.file = m_szFile;
  a.env = m_szEnvFile;
  a.sid = m_szLocalSID;
  a.pipe_dir = m_pipeDir;
  a.dump_flags = m_iDumpRUFlags;
  a.delete_flags = m_iDeleteFlags;
  a.reopen = Czyndll::ProgramTable() != CalTable::kDatabasePrograms;
  // The lambdas passed to RunWorker capture nothing, so they convert to its plain function
  // pointer; everything they need arrives in w. Each casts the untyped symbol back to the declared
  // type of the export named beside it.
  std::packaged_task<int()> task([op, a] {
    switch (op) {
      case Op::kDumpDB:
        return RunWorker("zynDumpDB", a, [](void* fn, const WorkerArgs& w) {
          return reinterpret_cast<decltype(&::zynDumpDB)>(fn)(c_or_null(w.env), w.file.c_str());
        });
      case Op::kWriteDB:
        return RunWorker("zynWriteDB", a, [](void* fn, const WorkerArgs& w) {
          return reinterpret_cast<decltype(&::zynWriteDB)>(fn)(c_or_null(w.env), w.file.c_str());
        });
      case Op::kInitDB:
        return RunWorker("zynInitDB", a, [](void* fn, const WorkerArgs& w) {
          return reinterpret_cast<decltype(&::zynInitDB)>(fn)(c_or_null(w.env), w.sid.c_str());
        });
      case Op::kDeleteDB:
        return RunWorker("zynDeleteDB", a, [](void* fn, const WorkerArgs& w) {
          return reinterpret_cast<decltype(&::zynDeleteDB)>(fn)(c_or_null(w.env), w.delete_flags);
        });
      case Op::kDumpRU:
        return RunWorker("zynDumpRU", a, [](void* fn, const WorkerArgs& w) {
          return reinterpret_cast<decltype(&::zynDumpRU)>(fn)(c_or_null(w.env), w.file.c_str(), w.dump_flags);
        });
    }
    return static_cast<int>(kGuiInternal);
  });
  // The future is taken before the task is moved into the thread; afterwards the local task no
  // longer holds the shared state.
  m_exit = task.get_future();
  try {
    m_hdbThread = std::thread(std::move(task));
  } catch (const std::system_error& e) {
    ErrorList().AddError(function, "CreateThread", SysCode(e.code().value()));
    return kDbThreadFailed;
  }
  return 0;
}

int CzynDB::Create_DumpDB() { return Start(Op::kDumpDB, "CzynDB::Create_DumpDB"); }
int CzynDB::Create_WriteDB() { return Start(Op::kWriteDB, "CzynDB::Create_WriteDB"); }
int CzynDB::Create_InitializeDB() { return Start(Op::kInitDB, "CzynDB::Create_InitializeDB"); }
int CzynDB::Create_DeleteDB() { return Start(Op::kDeleteDB, "CzynDB::Create_DeleteDB"); }
int CzynDB::Create_DumpRU() { return Start(Op::kDumpRU, "CzynDB::Create_DumpRU"); }

// Fetches one message into m_szReadText and returns 0, or returns kDbNothingYet when a writer has
// closed. Every other outcome, the end marker included, first waits for the worker.
int CzynDB::Read() {
  int rc = 0;
  std::string message;
  if (!m_pipe.is_open()) {
    ErrorList().AddError("CzynDB::Read", "ReadFile", SysCode(EBADF));
    rc = kGuiInternal;
  } else {
    // Accepting and reading share one deadline: if accepting uses 300 ms of a 1000 ms limit, 700
    // ms are left for the message. Past the deadline left() gives 0, never a negative time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_ms_);
    const auto left = [&] {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      return static_cast<int>(ms > 0 ? ms : 0);
    };
    int sys = 0;
    int got = zyn::msgpipe::kPipeOk;
    // The connection is kept between calls, so accept runs only for the first message of each
    // writer.
    if (!m_connected) {
      got = m_pipe.accept(left(), &sys);
      m_connected = got == zyn::msgpipe::kPipeOk;
    }
    if (got == zyn::msgpipe::kPipeOk) got = m_pipe.read(&message, left(), &sys);
    // Not the end of the run: the end marker is sent through a writer of its own, so a closed
    // connection only means that another must be accepted. Returning here skips the wait for the
    // thread.
    if (got == zyn::msgpipe::kPipeEnd) {
      m_connected = false;  // this writer is done; the next one is accepted later
      return kDbNothingYet;
    }
    if (got == zyn::msgpipe::kPipeTimeout) {
      ErrorList().AddError("CzynDB::Read", "WaitForSingleObject", kDbTimeout);
      rc = kDbTimeout;
    } else if (got != zyn::msgpipe::kPipeOk) {
      ErrorList().AddError("CzynDB::Read", "ReadFile", SysCode(sys));
      // The length comparison refuses a message with an embedded NUL, which the copy through
      // c_str() would cut short unnoticed.
      rc = kGuiInternal;
    } else if (CopyPrintableText(m_szReadText, message.c_str(), sizeof m_szReadText) != 0 ||
               message.size() != std::strlen(message.c_str())) {
      rc = kGuiValueRefused;
    } else {
      // Only the first three characters are compared, so any message beginning with "END" ends the
      // run.
      rc = message.rfind("END", 0) == 0 ? kDbRunEnded : 0;
    }
  }
  if (rc == 0) return 0;
  // A failed wait replaces the code from the read: if "END" arrived but the worker is not finished
  // within join_ms_, the caller gets kDbTimeout instead of kDbRunEnded.
  const int wait = WaitOnThread(join_ms_);
  return wait != 0 ? wait : rc;
}

// Returns whether the thread could be joined, not how the operation went; that is left in
// m_iResult. An ms of 0 stands for join_ms_.
int CzynDB::WaitOnThread(int ms) {
  if (!m_hdbThread.joinable()) {
    if (m_joined) return 0;  // joined before; the result stands
    ErrorList().AddError("CzynDB::WaitOnThread", "m_hdbThread == NULL", 0);
    m_iResult = kGuiInternal;
    return kGuiInternal;
  }
  // std::thread has no timed join, so the wait is on the future. Once that is ready the operation
  // has returned and the join below is brief.
  if (m_exit.wait_for(std::chrono::milliseconds(ms == 0 ? join_ms_ : ms)) != std::future_status::ready) {
    return kDbTimeout;
  }
  m_hdbThread.join();
  const int code = m_exit.get();
  // get() may be called only once per future, so m_joined records that the result was taken and
  // lets later calls return 0 at once.
  m_exit = std::future<int>();
  m_joined = true;
  m_iResult = code == kStillActive ? 0 : code;
  if (m_iResult != 0) ErrorList().AddError("CzynDB::WaitOnThread", "Database Thread", m_iResult);
  return 0;
}

// Timeouts and refused messages do not end the loop; only the end marker or kGuiInternal does. The
// marker text itself is also passed to show, and idle runs after each read except those that found
// nothing yet.
int ReadToEnd(CzynDB& db, const std::function<void(const std::string&)>& show,
              const std::function<void()>& idle) {
  for (;;) {
    const int rc = db.Read();
    if (rc == kDbNothingYet) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (rc == 0 || rc == kDbRunEnded) show(db.GetReadText());
    idle();
    if (rc == kDbRunEnded || rc == kGuiInternal) return rc;
  }
}

// Splits at newlines first; the width applies only once no newline is left. 200 characters without
// one give pieces of 80, 80 and 40 when no blanks follow the cuts, and an empty text gives none.
std::vector<std::string> ProgressPieces(const std::string& text, bool trim_cut) {
  constexpr std::size_t kWidth = 80;
  std::vector<std::string> pieces;
  std::string rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::size_t at = nl != std::string::npos ? nl : kWidth;
    if (at >= rest.size()) {
      pieces.push_back(rest);
      break;
    }
    pieces.push_back(rest.substr(0, at));
    // After a newline, all blanks and further newlines are skipped, so "a\n\nb" gives "a" and "b"
    // with no empty piece between. After a cut at the width this happens only with trim_cut;
    // otherwise the blanks begin the next piece.
    if (nl != std::string::npos || trim_cut) {
      const std::size_t next = rest.find_first_not_of(" \t\r\n", at);
      rest = next == std::string::npos ? "" : rest.substr(next);
    } else {
      rest = rest.substr(at);
    }
  }
  return pieces;
}

// This and the dumps below run on the calling thread through the object's own binding, without the
// pipe or the worker. A function that is not bound gives kGuiInternal and no error-list entry.
int CzynDB::DumpStations(const std::string& file) {
  return m_zyndll.m_pzynDumpStations == nullptr ? kGuiInternal : m_zyndll.m_pzynDumpStations(file.c_str());
}
int CzynDB::DumpParameter(const std::string& file) {
  return m_zyndll.m_pzynDumpParameter == nullptr ? kGuiInternal : m_zyndll.m_pzynDumpParameter(file.c_str());
}
int CzynDB::DumpUser(const std::string& file) {
  return m_zyndll.m_pzynDumpUser == nullptr ? kGuiInternal : m_zyndll.m_pzynDumpUser(file.c_str());
}
int CzynDB::DumpJobstartEntries(const std::string& file) {
  return m_zyndll.m_pzynDumpJobstartEntries == nullptr ? kGuiInternal
                                                       : m_zyndll.m_pzynDumpJobstartEntries(file.c_str());
}
int CzynDB::DumpResidentReceiveEntries(const std::string& file) {
  return m_zyndll.m_pzynDumpResidentReceiveEntries == nullptr
             ? kGuiInternal
             : m_zyndll.m_pzynDumpResidentReceiveEntries(file.c_str());
}
// Unlike Create_DumpRU this takes its arguments directly and ignores the stored file, environment
// and flags; env is passed on as it is, with no conversion of an empty string to null.
int CzynDB::DumpRU(const char* env, const char* file, int flags) {
  return m_zyndll.m_pzynDumpRU == nullptr ? kGuiInternal : m_zyndll.m_pzynDumpRU(env, file, flags);
}

}  // namespace zyn::gui
