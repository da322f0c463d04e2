# Warnings for every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(ZYN_WERROR)
  add_compile_options(-Werror)
endif()
