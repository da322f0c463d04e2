# ZYN_SANITIZE=ON builds everything with ASan and UBSan, so that memory faults
# and undefined behaviour fail the tests instead of passing unnoticed.
if(ZYN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ZYN_SANITIZE_THREAD=ON builds with ThreadSanitizer instead, for the tests
# of the label "threads" (ctest -L threads), whose threads race each other.
if(ZYN_SANITIZE_THREAD)
  if(ZYN_SANITIZE)
    message(FATAL_ERROR "ZYN_SANITIZE and ZYN_SANITIZE_THREAD exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Programs keep their debug information compressed: the test programs each
# link the whole static core, and uncompressed they fill the disk.
add_link_options(LINKER:--compress-debug-sections=zlib)
