find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(GIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)

if(RIREDERUD_BUILD_DEVSERVICE OR RIREDERUD_BUILD_TESTS OR RIREDERUD_BUILD_BENCH)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
  # The service's HTTP front: Beast and Asio, header-only, with the C++20
  # coroutine support that came with 1.81.
  find_package(Boost 1.81 REQUIRED)
endif()

# Small libraries that every start of the program would otherwise load are
# linked from their static archives where the system ships them: each shared
# object costs every run its loading and relocation, whatever the command,
# while unused archive code is never even read from disk.
function(rirederud_static_first name)
  cmake_parse_arguments(ARG "" "PACKAGE" "LIBRARIES" ${ARGN})
  set(archives)
  foreach(library ${ARG_LIBRARIES})
    string(MAKE_C_IDENTIFIER "RIREDERUD_ARCHIVE_${library}" variable)
    find_library(${variable} NAMES lib${library}.a ${library} HINTS ${${ARG_PACKAGE}_LIBRARY_DIRS} REQUIRED)
    list(APPEND archives ${${variable}})
  endforeach()
  add_library(rirederud_${name} INTERFACE)
  target_include_directories(rirederud_${name} SYSTEM INTERFACE ${${ARG_PACKAGE}_INCLUDE_DIRS})
  target_link_libraries(rirederud_${name} INTERFACE ${archives})
endfunction()

rirederud_static_first(markdown_parser PACKAGE CMARK_GFM LIBRARIES cmark-gfm-extensions cmark-gfm)
rirederud_static_first(unicode_width PACKAGE UTF8PROC LIBRARIES utf8proc)
rirederud_static_first(yaml PACKAGE YAML LIBRARIES yaml)
rirederud_static_first(deflate PACKAGE DEFLATE LIBRARIES deflate z)
