/* Queuing an operator command for the monitor: a new command number, the
   OK row with the command text and its KT row of type OK (priority OKPRIO)
   in one transaction.  The monitor runs the OK row of every KT row of type
   OK and deletes both; the caller wakes it. */
#ifndef ZYN_CORE_TABLES_OPQUEUE_H
#define ZYN_CORE_TABLES_OPQUEUE_H

#include <stdint.h>

#ifdef __cplusplus

#include <functional>

namespace zyn::tables {

struct OpCommand {
  const char *cid = "";         // the program that queues it (CID, cut to 11)
  int32_t cpid = 0;             // CPID
  const char *text = "";        // TEXTOK, cut to 254
  const char *status = "qn";    // "qn", or "qt" in test mode
  const char *schedule = nullptr;  // DTSCHEDULE; null: the current time
  bool priority_needed = true;  // false: without OKPRIO the priority is 0
};

// The steps that can fail, in their order.
enum class OpStep { kNumber, kPriority, kTime, kBegin, kInsertOk, kInsertKt, kCommit };

// Stores the command; *cn gets its number.  0, or the code of the first
// step that failed, which report is told; nothing is then stored.
int queue_opcmd(const OpCommand &cmd, int32_t *cn, const std::function<void(OpStep, int)> &report);

}  // namespace zyn::tables

#endif
#endif
