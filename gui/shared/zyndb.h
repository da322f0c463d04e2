// CzynDB: runs one long database function (dump, load, creation, deletion,
// command-script dump) in a worker thread and hands its progress messages to
// the caller one by one.  The messages arrive through the progress pipe
// "zyndb" of the installation's runtime directory, which the database
// functions write into while its event "zyndb_olevent" exists.  The object
// lives on the user-interface thread and serves one run; the worker shares
// nothing with it but the arguments it was started with and its result.
#ifndef ZYN_GUI_SHARED_ZYNDB_H
#define ZYN_GUI_SHARED_ZYNDB_H

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gui/common/zyndll.h"
#include "platform/pipe/msgpipe.h"

namespace zyn::gui {

// Codes of the maintenance runs.
enum DbCode : int {
  kDbEventFailed = 170,
  kDbPipeFailed = 172,
  kDbRunEnded = 176,
  kDbTimeout = 177,
  kDbNothingYet = 178,
  kDbThreadFailed = 180,
};

class CzynDB {
 public:
  CzynDB();
  CzynDB(const CzynDB&) = delete;
  CzynDB& operator=(const CzynDB&) = delete;
  // Waits for a started worker, then closes the pipe and its event.
  virtual ~CzynDB();

  // 0, or 110 when the text is not printable or does not fit (254, 16, 254
  // bytes); the field keeps its value then.
  int SetDumpFile(const std::string& name);
  int SetLocalSID(const std::string& id);
  int SetEnvFile(const std::string& name);
  std::string GetDumpFile() const { return m_szFile; }
  std::string GetLocalSID() const { return m_szLocalSID; }
  std::string GetEnvFile() const { return m_szEnvFile; }
  int SetDumpRUFlags(int flags) { return m_iDumpRUFlags = flags, 0; }
  // The tables of the selective dump (the flag word of SetDumpRUFlags).
  int SetDumpSelection(int tables) { return SetDumpRUFlags(tables); }
  int SetDeleteFlags(int flags) { return m_iDeleteFlags = flags, 0; }

  std::string GetReadText() const { return m_szReadText; }
  int GetResult() const { return m_iResult; }

  // Create the pipe and its event and start the worker: 0 when it runs;
  // 170 or 172 (pipe or event not made), 180 (thread not started).
  int Create_DumpDB();
  int Create_WriteDB();
  int Create_InitializeDB();
  int Create_DeleteDB();
  int Create_DumpRU();

  // One progress message: 0 a message is in the read text; 178 the writer
  // left, nothing to read yet; 176 the run ended (the result holds the
  // joined worker's result); 177 no message within the read limit; 110 the
  // message was refused (the read text keeps its value); 99 failure.  Every
  // result but 0 and 178 first waits for the worker (the join limit) and
  // gives that wait's code when it is not 0.
  int Read();
  // Waits for the worker: 0 when it ended and was joined (its result is in
  // the result field), 177 when it still runs after ms (0: the join limit),
  // 99 without a worker.
  int WaitOnThread(int ms);

  // The single dumps through the binding, on the calling thread: the
  // export's result, 99 when it is not bound.
  int DumpStations(const std::string& file);
  int DumpParameter(const std::string& file);
  int DumpUser(const std::string& file);
  int DumpJobstartEntries(const std::string& file);
  int DumpResidentReceiveEntries(const std::string& file);
  int DumpRU(const char* env, const char* file, int flags);

  // The limits of Read's wait for a message (90000 ms) and of the wait for
  // the worker (60000 ms).
  void SetLimits(int read_ms, int join_ms) { read_ms_ = read_ms, join_ms_ = join_ms; }

 private:
  enum class Op { kDumpDB, kWriteDB, kInitDB, kDeleteDB, kDumpRU };
  int Start(Op op, const char* function);
  int CreatePipe();

  char m_szFile[255] = "";
  char m_szLocalSID[17] = "";
  char m_szEnvFile[255] = "";
  zyn::msgpipe::PipeServer m_pipe;
  std::string m_pipeDir;  // the runtime directory's database directory
  bool m_connected = false;
  char m_szReadText[2001] = "";
  std::thread m_hdbThread;
  std::future<int> m_exit;
  bool m_joined = false;
  int m_iDumpRUFlags = 0;
  int m_iDeleteFlags = 0;
  int m_iResult = 0;
  Czyndll m_zyndll;
  int read_ms_ = 90000;
  int join_ms_ = 60000;
};

// The callers' reading of a started run: Read again and again (5 ms apart
// while nothing is there), show(text) after each message and after the end,
// idle() after every read, until the run ended or Read failed; Read's last
// code (176 or 99).
int ReadToEnd(CzynDB& db, const std::function<void(const std::string&)>& show,
              const std::function<void()>& idle);

// The lines a progress text shows as: cut at its first line feed, else
// after 80 characters; what follows a line feed (with trim_cut also what
// follows a cut) loses its leading white space and is cut again.  An
// empty text gives no line.
std::vector<std::string> ProgressPieces(const std::string& text, bool trim_cut);

// The directory of the progress pipe: DB of the environment file (the given
// one, else ZYNENV's).
std::string ProgressPipeDir(const std::string& env_file);

}  // namespace zyn::gui

#endif
