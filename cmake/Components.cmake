# Each folder under src/ is one static library; its sources are found by glob so
# that adding a file needs no edit here.
function(rirederud_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    add_library(rirederud_${name} INTERFACE)
    target_include_directories(rirederud_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(rirederud_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(rirederud_${name} STATIC ${sources})
  target_include_directories(rirederud_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(rirederud_${name} PUBLIC ${ARG_DEPS} PRIVATE rirederud_warnings)
endfunction()

# One gtest executable per tests/<folder>, found by glob. Suites whose tests
# share a fixed resource (the test build's service port) name it as LOCK so
# ctest never runs two of them at once.
function(rirederud_test_suite name)
  cmake_parse_arguments(ARG "" "LOCK" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} rirederud_test_support GTest::gtest GTest::gmock GTest::gtest_main rirederud_warnings)
  set(properties LABELS ${name})
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
