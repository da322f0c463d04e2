// The exports of the file wrappers, the date conversions and the long-option
// parser: each is in the dynamic symbol table of libkoxutil.so, and the export
// table lists it under its ordinal, the whole table in ascending ordinal order.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <map>
#include <cstdio>
#include <string>

namespace {

// One expected entry of the export table. Both tests walk the same array, so a line added to it is
// checked against the built library and against the map file at once.
struct Export {
  // Compared with the number in the map file after a lookup by name, so the array itself need not
  // be sorted: 60 to 63 stand after 119.
  int ordinal;
  const char* name;
};

// File, stream and memory wrappers with the table of system calls; date and
// time; long options.
const Export kExports[] = {
    {20, "kox_fopen"},      {21, "kox_open"},       {22, "kox_creat"},
    {23, "kox_fwrite"},     {24, "kox_write"},      {25, "kox_access"},
    {26, "kox_stat"},       {27, "kox_mkdir"},      {28, "kox_memcpy"},
    {29, "kox_memmove"},    {30, "kox_rename"},     {31, "kox_unlink"},
    {32, "kox_lseek"},      {33, "kox_read"},       {34, "kox_lock"},
    {35, "kox_unlock"},     {36, "kox_fread"},      {37, "kox_fseek"},
    {38, "kox_fclose"},     {39, "kox_close"},      {40, "kox_fgets"},
    {41, "kox_fstat"},      {42, "kox_memset"},     {43, "kox_cpfile"},
    {44, "kox_basename"},   {45, "kox_dirname"},    {46, "kox_setfilepermissions"},
    {70, "kox_vfprintf"},   {71, "kox_fprintf"},    {72, "kox_fflush"},
    {73, "kox_filelength"}, {74, "kox_freopen"},    {75, "kox_ftell"},
    {76, "kox_stdin"},      {77, "kox_stdout"},     {78, "kox_stderr"},
    {79, "kox_errno"},      {82, "kox_fgetpos"},    {83, "kox_fsetpos"},
    {84, "kox_fscanf"},     {85, "kox_getc"},       {86, "kox_putc"},
    {87, "kox_fgetc"},      {88, "kox_statvfs"},    {90, "koxlu_geterrstr"},
    {100, "convertToIFSName"},
    {101, "kox_pread"},     {102, "kox_pwrite"},    {103, "kox_pwritev"},
    {104, "kox_fsync"},     {105, "kox_ftruncate"}, {106, "kox_fsyncdir"},
    {107, "kox_replacefile"}, {110, "kox_syscall_name"}, {111, "kox_syscall_index"},
    {112, "kox_syscall_set"}, {113, "kox_syscall_set_at"}, {114, "kox_syscall_get"},
    {115, "kox_syscall_get_at"}, {116, "kox_syscall_default_at"}, {117, "kox_syscall_reset"},
    {118, "kox_lock_wait"}, {119, "kox_set_lock_limit"},
    {60, "kox_time"},       {61, "kox_sleep"},      {62, "long2dattim"},
    {247, "gmtlong2dattim"}, {63, "dattim2long"},   {248, "dattim2gmtlong"},
    {249, "kox_set_clock"},
    {50, "kox_getopt_long"}, {51, "kox_get_curr_optarg"}, {52, "kox_get_curr_optind"},
    {53, "kox_optopt"},
};

// ZYN_BIN_DIR must be defined by the build; the library is expected in the lib directory beside
// it.
std::string library_path() { return std::string(ZYN_BIN_DIR) + "/../lib/libkoxutil.so"; }

TEST(KoxutilExports, EveryNameIsInTheDynamicSymbolTable) {
  // RTLD_NOW resolves the library's undefined functions at load time, so a missing dependency
  // fails here with dlerror's text and not at some later call.
  void* lib = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const Export& e : kExports) {
    // dlsym on a handle also searches the libraries that this one depends on. Finding the name is
    // therefore not enough: dladdr names the object that holds the address, and that must be
    // libkoxutil.so.
    void* sym = dlsym(lib, e.name);
    ASSERT_NE(sym, nullptr) << e.name;
    Dl_info info{};
    ASSERT_NE(dladdr(sym, &info), 0) << e.name;
    EXPECT_NE(std::string(info.dli_fname).find("libkoxutil.so"), std::string::npos)
        << e.name << " comes from " << info.dli_fname;
  }
  // Helpers of the library stay local.
  EXPECT_EQ(dlsym(lib, "open_stream"), nullptr);
  dlclose(lib);
}

TEST(KoxutilExports, ExportTableKeepsTheOrdinals) {
  std::ifstream in(std::string(ZYN_SOURCE_DIR) + "/util/koxutil.map");
  ASSERT_TRUE(in.good());
  // Entries read "/* <ordinal> */ <name>;".
  std::map<std::string, int> ordinal_of;
  // Starting at 0 makes the first ordinal positive, and the strict comparison rejects a repeated
  // ordinal as well as a smaller one.
  int last = 0;
  for (std::string text; std::getline(in, text);) {
    int ordinal = 0;
    char name[128] = {};
    // A result of 2 means that both number and name were read; lines without an entry are skipped.
    // The width 127 leaves room for the final null in name.
    if (std::sscanf(text.c_str(), " /* %d */ %127[A-Za-z0-9_] ;", &ordinal, name) != 2) continue;
    EXPECT_GT(ordinal, last) << "out of order: " << name;
    // Taken over even after a failure, so one misplaced entry is reported once: in 20, 30, 25, 26
    // only 25 is out of order.
    last = ordinal;
    // emplace keeps the first ordinal of a repeated name, and that one is compared below.
    EXPECT_TRUE(ordinal_of.emplace(name, ordinal).second) << "listed twice: " << name;
  }
  // The map file may list more exports than the array, but not fewer; this also fails when no line
  // could be parsed.
  EXPECT_GE(ordinal_of.size(), std::size(kExports));
  for (const Export& e : kExports) {
    auto it = ordinal_of.find(e.name);
    ASSERT_NE(it, ordinal_of.end()) << e.name;
    EXPECT_EQ(it->second, e.ordinal) << e.name;
  }
}

}  // namespace
