/* A C program drives libzyn_inst.so on a temporary registry root
   (ZYNREGISTRY), a temporary unit directory (ZYNUNITDIR) and a temporary
   installation.  Stand-ins for zynmon, panelsvc, zyndbdel, zynstop and
   systemctl come first in PATH and write their arguments to a log, so that
   nothing real is installed, started or deleted. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cal/inst/zyn_inst.h"

static int failures;
/* The path helpers build below this directory, so main must fill it before it calls any of them. */
static char root[512];

/* The condition is evaluated exactly once. That matters because many conditions have effects of
   their own: they run the function under test or empty a log. */
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

/* snprintf that ends the program when the text does not fit. */
#define FMT(buf, size, ...)                                      \
  do {                                                           \
    if (snprintf((buf), (size), __VA_ARGS__) >= (int)(size)) {   \
      fprintf(stderr, "%s:%d: path too long\n", __FILE__, __LINE__); \
      exit(2);                                                   \
    }                                                            \
  } while (0)

static void at(char *out, size_t size, const char *rel) { FMT(out, size, "%s/%s", root, rel); }

static void write_text(const char *path, const char *text, int mode) {
  FILE *f = fopen(path, "w");
  if (f == NULL) {
    perror(path);
    exit(2);
  }
  fputs(text, f);
  fclose(f);
  chmod(path, (mode_t)mode);
}

static void make_dir(const char *rel) {
  char p[1024];
  at(p, sizeof p, rel);
  char tmp[1024];
  FMT(tmp, sizeof tmp, "%s", p);
  /* Starts behind root and its slash, and cuts the path at each further slash to create the
     parents in turn. For "inst/zyn/db" the loop makes inst and inst/zyn, and the mkdir after it
     makes db. The results are not checked, so directories that already exist do no harm. */
  for (char *s = tmp + strlen(root) + 1; *s; ++s)
    if (*s == '/') {
      *s = '\0';
      mkdir(tmp, 0755);
      *s = '/';
    }
  mkdir(tmp, 0755);
}

static int exists(const char *rel) {
  char p[1024];
  struct stat st;
  at(p, sizeof p, rel);
  /* lstat does not follow a link, so a symbolic link counts as present even when its target is
     gone. */
  return lstat(p, &st) == 0;
}

/* The log of a stand-in ("" when it did not run), then emptied. */
static const char *take_log(const char *name) {
  /* The returned text lies in this one buffer and is valid only until the next take_log, so two
     logs cannot be compared in one expression. */
  static char buf[4096];
  char p[1024];
  at(p, sizeof p, "log");
  FMT(p + strlen(p), sizeof p - strlen(p), "/%s", name);
  buf[0] = '\0';
  FILE *f = fopen(p, "r");
  if (f != NULL) {
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    buf[n] = '\0';
    fclose(f);
    unlink(p);
  }
  return buf;
}

/* Writes a script that logs each argument in brackets and ends the line: the arguments a and "b c"
   give "[a][b c]", and a run without arguments gives an empty line, which differs from the empty
   text of a program that never ran. Its exit code is read from STANDIN_EXIT at each start, so a
   test chooses it with setenv. The log path is written into the script, so root must be final by
   then. */
static void stand_in(const char *name) {
  char p[1024], text[2048];
  at(p, sizeof p, "bin");
  FMT(p + strlen(p), sizeof p - strlen(p), "/%s", name);
  FMT(text, sizeof text,
           "#!/bin/sh\nfor a in \"$@\"; do printf '[%%s]' \"$a\" >> '%s/log/%s'; done\n"
           "echo >> '%s/log/%s'\nexit ${STANDIN_EXIT:-0}\n",
           root, name, root, name);
  write_text(p, text, 0755);
}

/* A registry value in the key file format of the registry layer. */
static void reg_values(const char *key_rel, const char *lines) {
  /* Each registry key is a directory below reg with its values in one file. The file is written
     anew, so values set earlier under the same key are gone. */
  char rel[1024], p[1024];
  FMT(rel, sizeof rel, "reg/%s", key_rel);
  make_dir(rel);
  FMT(rel + strlen(rel), sizeof rel - strlen(rel), "/values");
  at(p, sizeof p, rel);
  write_text(p, lines, 0644);
}

static const char *reg_read(const char *key_rel) {
  /* A buffer apart from that of take_log, so a registry text and a log can be held together. The
     next reg_read overwrites it. */
  static char buf[4096];
  char rel[1024], p[1024];
  FMT(rel, sizeof rel, "reg/%s/values", key_rel);
  at(p, sizeof p, rel);
  buf[0] = '\0';
  FILE *f = fopen(p, "r");
  if (f != NULL) {
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    buf[n] = '\0';
    fclose(f);
  }
  return buf;
}

#define ENV_KEY "SYSTEM/CurrentControlSet/Control/Session Manager/Environment"
#define PARAMS_KEY "SOFTWARE/morvel/zyn/5.07.16/parameters"

/* The trees that go only after a yes. db is not listed, as it goes without one. The lower-case
   temp is a directory beside TEMP, whose keep.txt outlives even a yes. */
static const char *const kTrees[] = {"init", "samples", "system", "temp", "tracedir",
                                     "usrdat", "arcdir", "keydir", NULL};

/* A fresh installation below root/inst/zyn with its registry settings. */
static void make_installation_in(const char *dir_value, const char *language) {
  char lines[2048];
  char cmd[1200];
  /* Removes the registry as well as the files, so no key of an earlier case, such as the backup
     key, reaches the next one. */
  FMT(cmd, sizeof cmd, "rm -rf '%s/inst' '%s/reg'", root, root);
  CHECK(system(cmd) == 0);
  make_dir("inst/zyn/db/sub");
  make_dir("inst/zyn/TEMP");
  for (int i = 0; kTrees[i] != NULL; ++i) {
    char rel[256];
    FMT(rel, sizeof rel, "inst/zyn/%s/sub", kTrees[i]);
    make_dir(rel);
  }
  const char *files[] = {"inst/zyn/zynenv.dat", "inst/zyn/TEMP/rlco.log", "inst/zyn/TEMP/time.log",
                         "inst/zyn/TEMP/diag.3", "inst/zyn/TEMP/ap12.log", "inst/zyn/TEMP/keep.txt",
                         "inst/zyn/db/sub/f", NULL};
  for (int i = 0; files[i] != NULL; ++i) {
    char p[1024];
    at(p, sizeof p, files[i]);
    write_text(p, "x", 0644);
  }
  /* dir_value is only what the registry says. The files always stand below root/inst/zyn, so a
     test can name a link, "/" or a missing directory while the files stay where they are. */
  FMT(lines, sizeof lines, "s language=%s\ns path=%s\n", language, dir_value);
  reg_values(PARAMS_KEY, lines);
  /* system and system2 share their beginning, so removing a PATH entry by its prefix alone would
     show up as a wrong value. */
  FMT(lines, sizeof lines, "s path=/bin:%s/system:/usr/bin:%s/system2\n", dir_value, dir_value);
  reg_values(ENV_KEY, lines);
}

static void make_installation(const char *dir_value) { make_installation_in(dir_value, "English"); }

/* The function under test reads its answer from the standard input of this process, so the file
   must be put in place before each call that may ask. */
static void answer(const char *text) {
  char p[1024];
  at(p, sizeof p, "answer");
  write_text(p, text, 0644);
  CHECK(freopen(p, "r", stdin) != NULL);
}

static void test_exec(void) {
  char p[1024], cmd[1200];
  CHECK(Exec_Application("true") == 0);
  CHECK(Exec_Application("sh -c \"exit 3\"") == 3);
  CHECK(Exec_Application("/nonexistent/zyn-program") == -1);
  CHECK(Exec_Application("") == -1);
  CHECK(Exec_Application("   ") == -1);
  /* The started sh replaces $$ by its own process number and kills itself. An end by signal gives
     -3, distinct from an exit code and from the -1 for an empty line or a program that cannot be
     started. */
  CHECK(Exec_Application("sh -c \"kill -9 $$\"") == -3);
  /* Quoted blanks stay inside one word; no shell sees the line. */
  stand_in("args");
  CHECK(Exec_Application("args a \"b c\"  d$HOME;x") == 0);
  /* The two blanks before d separate words only once, and $HOME and the semicolon arrive
     unchanged. */
  CHECK(strcmp(take_log("args"), "[a][b c][d$HOME;x]\n") == 0);
  at(p, sizeof p, "bin/with blank");
  /* The quotes keep the path with its blank together as the program name. */
  FMT(cmd, sizeof cmd, "\"%s\" -remove", p);
  write_text(p, "#!/bin/sh\nexit 7\n", 0755);
  CHECK(Exec_Application(cmd) == 7);
}

static void test_services(void) {
  char p[1024];
  /* With a failing install the code is passed on and systemctl is not called; the second round,
     with 0, goes on to start the service. */
  setenv("STANDIN_EXIT", "1", 1);
  CHECK(ConfigureZynMonAsService(NULL) == 1);
  CHECK(strcmp(take_log("zynmon"), "[install]\n") == 0);
  CHECK(strcmp(take_log("systemctl"), "") == 0);
  setenv("STANDIN_EXIT", "0", 1);
  CHECK(ConfigureZynMonAsService(NULL) == 0);
  CHECK(strcmp(take_log("zynmon"), "[install]\n") == 0);
  CHECK(strcmp(take_log("systemctl"), "[start][zynMonitor.service]\n") == 0);
  /* A given monitor path is run instead of zynmon. */
  at(p, sizeof p, "bin/zynmon");
  setenv("STANDIN_EXIT", "4", 1);
  CHECK(RemoveZynMonService(p) == 4);
  CHECK(strcmp(take_log("zynmon"), "[-remove]\n") == 0);
  CHECK(StopZynMonService() == 4);
  /* The lone line break means that zynstop ran and got no arguments. */
  CHECK(strcmp(take_log("zynstop"), "\n") == 0);
  /* The test groups that follow also run with this 0. */
  setenv("STANDIN_EXIT", "0", 1);
  CHECK(RemoveActivePanelService(NULL) == 0);
  CHECK(strcmp(take_log("panelsvc"), "[-remove]\n") == 0);
  CHECK(RemoveZynDatabase(NULL, "/srv/zyn") == 0);
  CHECK(strcmp(take_log("zyndbdel"), "[-f][-e/srv/zyn/zynenv.dat]\n") == 0);
  CHECK(RemoveZynDatabase(NULL, "/srv/my zyn") == 0);
  /* The directory with a blank reaches the tool as one argument, joined to -e. Without a
     directory, as below, the -e argument is left out. */
  CHECK(strcmp(take_log("zyndbdel"), "[-f][-e/srv/my zyn/zynenv.dat]\n") == 0);
  CHECK(RemoveZynDatabase(NULL, NULL) == 0);
  CHECK(strcmp(take_log("zyndbdel"), "[-f]\n") == 0);
}

/* What an uninstall removes whatever the answer was. keep.txt shows that TEMP is cleared by file
   name and not as a whole. */
static void check_logs_gone(void) {
  CHECK(!exists("inst/zyn/db"));
  CHECK(!exists("inst/zyn/zynenv.dat"));
  CHECK(!exists("inst/zyn/TEMP/rlco.log"));
  CHECK(!exists("inst/zyn/TEMP/time.log"));
  CHECK(!exists("inst/zyn/TEMP/diag.3"));
  CHECK(!exists("inst/zyn/TEMP/ap12.log"));
  CHECK(exists("inst/zyn/TEMP/keep.txt"));
}

static void test_uninstall(void) {
  char dir[1024], expect[3000];
  at(dir, sizeof dir, "inst/zyn");

  /* The backup key keeps the user trees and no question is asked. */
  make_installation(dir);
  /* An empty values file is enough to make the key exist. It must come after make_installation,
     which deletes the registry. */
  reg_values("SOFTWARE/morvel/zyn/backup", "");
  /* A yes is waiting on standard input, so if the question were asked after all, the trees would
     go and the loop below would fail. */
  answer("y\n");
  CHECK(UninstInitialize(NULL) == 0);
  CHECK(strcmp(take_log("zynmon"), "[-remove]\n") == 0);
  CHECK(strcmp(take_log("panelsvc"), "[-remove]\n") == 0);
  FMT(expect, sizeof expect, "[-f][-e%s/zynenv.dat]\n", dir);
  CHECK(strcmp(take_log("zyndbdel"), expect) == 0);
  /* Of the four PATH entries only the one ending in /system is gone; the order of the others is
     kept. */
  FMT(expect, sizeof expect, "s path=/bin:/usr/bin:%s/system2\n", dir);
  CHECK(strcmp(reg_read(ENV_KEY), expect) == 0);
  check_logs_gone();
  for (int i = 0; kTrees[i] != NULL; ++i) {
    char rel[256];
    FMT(rel, sizeof rel, "inst/zyn/%s/sub", kTrees[i]);
    CHECK(exists(rel));
  }

  /* Without it, a "y" removes the trees; a link inside goes, its target stays. */
  make_installation(dir);
  make_dir("outside");
  {
    char target[1024], link[1024];
    at(target, sizeof target, "outside");
    at(link, sizeof link, "inst/zyn/usrdat/link");
    /* The link lies in a tree that gets removed and points outside the installation, so following
       it would delete outside/keep. */
    CHECK(symlink(target, link) == 0);
    at(target, sizeof target, "outside/keep");
    write_text(target, "k", 0644);
  }
  answer("y\n");
  CHECK(UninstInitialize(NULL) == 0);
  check_logs_gone();
  for (int i = 0; kTrees[i] != NULL; ++i) {
    char rel[256];
    FMT(rel, sizeof rel, "inst/zyn/%s", kTrees[i]);
    CHECK(!exists(rel));
  }
  CHECK(exists("outside/keep"));
  CHECK(exists("inst/zyn/TEMP/keep.txt"));

  /* End of input and "n" are No. */
  const char *noes[] = {"", "n\n", NULL};
  /* The logs of these runs, and of the yes before them, are not compared. They are emptied after
     the loop so that they do not show up in a later check. */
  for (int k = 0; noes[k] != NULL; ++k) {
    make_installation(dir);
    answer(noes[k]);
    CHECK(UninstInitialize(NULL) == 0);
    check_logs_gone();
    CHECK(exists("inst/zyn/init/sub"));
    CHECK(exists("inst/zyn/keydir/sub"));
  }
  (void)take_log("zynmon");
  (void)take_log("panelsvc");
  (void)take_log("zyndbdel");

  /* German settings take "j" as well. */
  make_installation_in(dir, "Deutsch");
  answer("j\n");
  CHECK(UninstInitialize(NULL) == 0);
  CHECK(!exists("inst/zyn/init"));
  CHECK(!exists("inst/zyn/keydir"));
  (void)take_log("zynmon");
  (void)take_log("panelsvc");
  (void)take_log("zyndbdel");

  /* An installation directory reached through a symbolic link is not
     cleaned: only the services and the PATH value. */
  {
    char link[1024];
    at(link, sizeof link, "instlink");
    unlink(link);
    /* The registry names the link while the files are rebuilt in the directory it points to. Had
       the path been followed, the files checked below would be gone. */
    make_installation(link);
    CHECK(symlink(dir, link) == 0);
    answer("y\n");
    CHECK(UninstInitialize(NULL) == 0);
    CHECK(strcmp(take_log("zynmon"), "[-remove]\n") == 0);
    CHECK(strcmp(take_log("zyndbdel"), "") == 0);
    CHECK(exists("inst/zyn/db/sub/f"));
    CHECK(exists("inst/zyn/zynenv.dat"));
    CHECK(exists("inst/zyn/init/sub"));
    (void)take_log("panelsvc");
  }

  /* "/" and "/opt" stop after the services: no database tool, nothing deleted. */
  const char *roots[] = {"/", "/opt", NULL};
  for (int k = 0; roots[k] != NULL; ++k) {
    make_installation(roots[k]);
    answer("y\n");
    CHECK(UninstInitialize(NULL) == 0);
    CHECK(strcmp(take_log("zynmon"), "[-remove]\n") == 0);
    CHECK(strcmp(take_log("panelsvc"), "[-remove]\n") == 0);
    CHECK(strcmp(take_log("zyndbdel"), "") == 0);
    CHECK(exists("inst/zyn/db/sub/f"));
    CHECK(exists("inst/zyn/init/sub"));
  }

  /* The PATH entry "/opt/zyn/system" goes, "/opt/zyn/system2" stays; an
     installation directory that does not exist deletes nothing. */
  struct stat st;
  /* Runs only where /opt/zyn does not exist, since the call would otherwise work on a real
     directory of this machine. */
  if (lstat("/opt/zyn", &st) != 0) {
    make_installation("/opt/zyn");
    answer("y\n");
    CHECK(UninstInitialize(NULL) == 0);
    CHECK(strcmp(reg_read(ENV_KEY), "s path=/bin:/usr/bin:/opt/zyn/system2\n") == 0);
    CHECK(strcmp(take_log("zyndbdel"), "") == 0);
    (void)take_log("zynmon");
    (void)take_log("panelsvc");
  }

  /* No installation key: only the services. */
  {
    char cmd[1200];
    /* Without the registry the function cannot learn the installation directory, so db must remain
       and the database tool must not run. */
    FMT(cmd, sizeof cmd, "rm -rf '%s/reg'", root);
    CHECK(system(cmd) == 0);
    make_dir("inst/zyn/db");
    CHECK(UninstInitialize(NULL) == 0);
    CHECK(strcmp(take_log("zynmon"), "[-remove]\n") == 0);
    CHECK(strcmp(take_log("zyndbdel"), "") == 0);
    CHECK(exists("inst/zyn/db"));
  }
}

static void test_uninit_and_env(void) {
  char save[1024], lines[1200];
  make_dir("save/sub");
  at(save, sizeof save, "save");
  /* ZYN_SAVE names a directory. The call deletes both the directory and the value and leaves path
     as it was. */
  FMT(lines, sizeof lines, "s path=/bin\ns ZYN_SAVE=%s\n", save);
  reg_values(ENV_KEY, lines);
  CHECK(UninstUnInitialize() == 0);
  CHECK(!exists("save"));
  CHECK(strcmp(reg_read(ENV_KEY), "s path=/bin\n") == 0);
  CHECK(UninstUnInitialize() == 0); /* no value: nothing to do */

  /* A ZYN_SAVE through a symbolic link: the value goes, the target stays. */
  char link[1024];
  make_dir("savetarget/sub");
  at(save, sizeof save, "savetarget");
  at(link, sizeof link, "savelink");
  CHECK(symlink(save, link) == 0);
  FMT(lines, sizeof lines, "s path=/bin\ns ZYN_SAVE=%s\n", link);
  reg_values(ENV_KEY, lines);
  CHECK(UninstUnInitialize() == 0);
  CHECK(exists("savetarget/sub"));
  CHECK(strcmp(reg_read(ENV_KEY), "s path=/bin\n") == 0);

  CHECK(PutEnvVar("ZYN_INST_T", "a b") == 0);
  CHECK(getenv("ZYN_INST_T") != NULL && strcmp(getenv("ZYN_INST_T"), "a b") == 0);
  /* A name that is empty or contains "=" cannot be an environment variable and is refused with -1. */
  CHECK(PutEnvVar("A=B", "x") == -1);
  CHECK(PutEnvVar("", "x") == -1);
  CHECK(ZynInstPostMessage() == 0);
}

int main(void) {
  const char *tmp = getenv("TMPDIR");
  /* A TMPDIR that is set but empty counts as unset. mkdtemp then replaces the six X in root
     itself, so root is the final path from there on. */
  FMT(root, sizeof root, "%s/zyninst-XXXXXX", (tmp != NULL && *tmp) ? tmp : "/tmp");
  if (mkdtemp(root) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  char p[1024], path[2048];
  make_dir("bin");
  make_dir("log");
  make_dir("units");
  at(p, sizeof p, "reg");
  setenv("ZYNREGISTRY", p, 1);
  at(p, sizeof p, "units");
  setenv("ZYNUNITDIR", p, 1);
  const char *names[] = {"zynmon", "panelsvc", "zyndbdel", "zynstop", "systemctl", NULL};
  for (int i = 0; names[i] != NULL; ++i) stand_in(names[i]);
  at(p, sizeof p, "bin");
  FMT(path, sizeof path, "%s:/usr/bin:/bin", p);
  setenv("PATH", path, 1);

  test_exec();
  test_services();
  test_uninstall();
  test_uninit_and_env();

  char cmd[1200];
  FMT(cmd, sizeof cmd, "rm -rf '%s'", root);
  /* The tree is removed after failed checks too, and failing to remove it counts as a failure
     itself. */
  if (system(cmd) != 0) ++failures;
  if (failures != 0) fprintf(stderr, "%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
