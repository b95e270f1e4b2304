add_library(rirederud_warnings INTERFACE)
target_compile_options(rirederud_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports -Wrestrict on plain std::string concatenation inside
  # libstdc++ (a known false positive that GCC 13 no longer raises).
  target_compile_options(rirederud_warnings INTERFACE -Wno-restrict)
endif()
if(RIREDERUD_WERROR)
  target_compile_options(rirederud_warnings INTERFACE -Werror)
endif()
if(RIREDERUD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
