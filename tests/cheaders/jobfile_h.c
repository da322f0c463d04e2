/* The job-file header compiles as C; the record has its defaults. */
#include <string.h>

#include "util/kox_jobfile.h"

int main(void) {
  JobInfo job;
  if (initJobInfo(&job) != 0) return 1;
  if (strcmp(job.global.version, "001") != 0 || job.compression.method != JOB_ZIP) return 2;
  if (sizeof job.crypt.odetteId != 27 || sizeof job.delivery.permissions != 16) return 3;
  return job.delivery.nameSuffix == JOB_SUFFIX_TIME ? 0 : 4;
}
