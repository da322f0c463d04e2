// What the job-start functions of the call interface (zyncal.h) offer
// their tests beyond the exports.  C++ only; one thread at a time.
#ifndef ZYN_CORE_CMD_CAL_JOBSTART_H
#define ZYN_CORE_CMD_CAL_JOBSTART_H

#include <functional>

namespace zyn::cal {

// Called inside the transaction of a new job-start entry once its JS and KT
// rows are inserted (before a replaced entry is marked deleted); a result
// other than 0 fails the change with that code, as a failing statement
// would.  An empty function removes it.
using JobStartFault = std::function<int()>;
void set_job_start_fault(JobStartFault fault);

}  // namespace zyn::cal

#endif
