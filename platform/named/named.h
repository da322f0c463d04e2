// Named objects shared by the processes of one installation: unique-process
// marks, the monitor's counting wake-up semaphore, manual-reset events.  Stands
// in for Windows' named semaphores and events.  Safe across processes; each
// object (handle) is used from one thread at a time.
//
// Every object is a file in the runtime directory "<database directory>/.run/"
// (mode 0770, files 0660), named after the object's name with every character
// outside [A-Za-z0-9._-] turned into '_'.  An object "exists" while some
// process holds an OFD lock on the first byte of its file; the kernel drops
// the lock when its holder dies, so a crashed process never leaves an object
// alive.  A process that opens an object nobody holds starts it afresh.
#ifndef ZYN_PLATFORM_NAMED_NAMED_H
#define ZYN_PLATFORM_NAMED_NAMED_H

#include <semaphore.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zyn::named {

// Results of the functions below.  Failures of the system carry errno in
// NamedError::sys.
inline constexpr int kNamedOk = 0;
inline constexpr int kNamedHeld = 4;      // another holder has the unique object
inline constexpr int kNamedAbsent = 5;    // nobody holds the object (no monitor)
inline constexpr int kNamedFull = 6;      // the wake-up semaphore is at its maximum
inline constexpr int kNamedTimeout = 7;   // a wait ended without a signal
inline constexpr int kNamedFailed = -1;   // a system call failed, see NamedError

// Highest count of the wake-up semaphore: at most this many wake-ups wait.
inline constexpr int kWakeMax = 20;

// Which step failed, so that callers can report it with their own numbers.
enum class NamedStep {
  kNone,
  kRunDir,      // the runtime directory cannot be made or opened
  kRunDirMode,  // its access rights cannot be set
  kOpen,        // the object's file cannot be opened or created
  kLock,        // the presence or unique lock cannot be taken
  kMap,         // the event's state cannot be mapped
  kSemaphore,   // the POSIX semaphore cannot be made, opened or posted
  kNotOpen,     // the handle is not open
};

struct NamedError {
  NamedStep step = NamedStep::kNone;
  int sys = 0;  // errno of the failed call
};

// The object's file name: every character outside [A-Za-z0-9._-] becomes '_'.
std::string named_file_name(std::string_view object_name);

// "<database directory>/.run", backslashes of the directory read as '/'.
std::string named_run_dir(std::string_view db_dir);

// Creates the runtime directory when missing (0770) and sets its mode;
// kNamedOk, or kNamedFailed with step kRunDir / kRunDirMode.
int named_prepare_run_dir(std::string_view db_dir, NamedError* err = nullptr);

// True when some process holds the object (a presence or unique lock on its
// file); false when the file or runtime directory does not exist.
bool named_object_exists(std::string_view db_dir, std::string_view object_name);

// ---- Unique-process objects ------------------------------------------------
// An exclusive lock on the object's file.  The handle is a descriptor that
// the caller owns until named_unique_release; a process that ends releases it.

// kNamedOk with *handle set, kNamedHeld when another holder (this process
// included, through another handle) has it, kNamedFailed.
int named_unique_take(std::string_view db_dir, std::string_view object_name, int* handle,
                      NamedError* err = nullptr);
// Unlocks and closes the handle; a handle below 0 is ignored.
void named_unique_release(int handle);
// Take then release at once: kNamedOk when nobody holds it, kNamedHeld, or
// kNamedFailed.  Leaves nothing held.
int named_unique_test(std::string_view db_dir, std::string_view object_name,
                      NamedError* err = nullptr);

// ---- The monitor's wake-up semaphore ---------------------------------------
// A POSIX named semaphore, named after the object's file, whose owner (the
// monitor) also holds the presence lock on the file.  Writers only open and
// post; with no owner they get kNamedAbsent.

// The POSIX semaphore name of an object: "/zyn." + a hash of the file's full
// path + "." + the file name, at most 250 characters.
std::string named_semaphore_name(std::string_view db_dir, std::string_view object_name);

class WakeSemaphore {
 public:
  WakeSemaphore() = default;
  WakeSemaphore(const WakeSemaphore&) = delete;
  WakeSemaphore& operator=(const WakeSemaphore&) = delete;
  ~WakeSemaphore();  // closes (see close)

  // The owner's side: takes the presence lock, removes any semaphore left
  // behind and creates it afresh with count 0.  kNamedOk or kNamedFailed.
  int create(std::string_view db_dir, std::string_view object_name, NamedError* err = nullptr);
  // Waits up to timeout_ms (0: no wait, below 0: without limit) for one
  // wake-up and takes it: kNamedOk, kNamedTimeout, or kNamedFailed.
  int wait(int timeout_ms);
  // The current count (0..kWakeMax), or -1 when not open.
  int count() const;
  // One post by the owner itself, so that its own wait ends at once (its
  // stop handler): async-signal-safe, no check of kWakeMax.  kNamedOk, or
  // kNamedFailed when not open or the post fails.
  int post_self() noexcept;
  // Closes and removes the semaphore and drops the presence lock.
  void close();
  bool is_open() const { return sem_ != nullptr; }

 private:
  int fd_ = -1;
  sem_t* sem_ = nullptr;
  std::string sem_name_;
};

// A writer's release: one post when the owner holds the object and the count
// is below kWakeMax.  kNamedOk, kNamedAbsent (no owner, no file, no
// semaphore), kNamedFull, or kNamedFailed.  Writers are serialised among
// themselves so that the count never passes kWakeMax.
int named_wake_release(std::string_view db_dir, std::string_view object_name,
                       NamedError* err = nullptr);

// ---- Manual-reset events ---------------------------------------------------
// The object's file holds the state word; every holder maps it shared and
// keeps the presence lock.  Set, reset and poll are atomic on the word.
//
// File layout (memory of one host, so in the host's byte order):
//   OFFSET 0  SIZE 4  state: 0 reset, 1 set
//   OFFSET 4  SIZE 4  reserved, 0
class NamedEvent {
 public:
  NamedEvent() = default;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;
  ~NamedEvent();

  // Opens the event, or creates it reset when nobody holds it (also when a
  // crashed holder left it set).  *created tells which.  kNamedOk or
  // kNamedFailed.
  int open_or_create(std::string_view db_dir, std::string_view object_name, bool* created,
                     NamedError* err = nullptr);
  // kNamedOk, or kNamedFailed with step kNotOpen when the handle is closed.
  int set(NamedError* err = nullptr);
  int reset(NamedError* err = nullptr);
  // Without waiting: *is_set tells the state.
  int poll(bool* is_set, NamedError* err = nullptr) const;
  // Waits up to timeout_ms (below 0: without limit) for the event to be set:
  // kNamedOk when set, kNamedTimeout, kNamedFailed.
  int wait(int timeout_ms) const;
  // Unmaps, drops the presence lock and closes.
  void close();
  bool is_open() const { return word_ != nullptr; }

 private:
  int fd_ = -1;
  std::uint32_t* word_ = nullptr;
};

}  // namespace zyn::named

#endif
