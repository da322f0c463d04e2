/* The installation of the C test programs (tests/cheaders_core), callable
   from C: a temporary directory of tests/support with the database
   directory db, an environment file that ZYNENV names and a new database,
   made in the calling process as a creating program makes it.  The
   directory goes, with everything in it, at zyntest_c_uninstall. */
#ifndef ZYN_TESTS_SUPPORT_C_INSTALLATION_H
#define ZYN_TESTS_SUPPORT_C_INSTALLATION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the installation: the lines MODE, LANGUAGE (E), DBNAME, DBUSER
   (ZYN), DBPSW (password), DB, PATH, SYSTEM (the shipped catalogues) and
   TEMP; for each pair of dirs (a key, then a subdirectory; NULL ends them)
   the subdirectory and a line naming it; then the lines extra (may be
   NULL).  0; 2 when the environment file cannot be written, 3 when the
   database cannot be made. */
int zyntest_c_install(const char *password, const char *const *dirs, const char *extra);

/* The directory of the installation ("" before zyntest_c_install). */
const char *zyntest_c_dir(void);

/* Removes the installation's directory and everything in it. */
void zyntest_c_uninstall(void);

#ifdef __cplusplus
}
#endif

#endif
