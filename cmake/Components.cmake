# Each folder under src/ is one layer, built as one library; its sources are
# found by glob so that adding a file needs no edit here.

# The layers a layer may include: itself, core, and every layer it depends on,
# directly or through them.
function(rirederud_record_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(allowed ${name} core)
  foreach(dependency ${ARG_DEPS})
    if(dependency MATCHES "^rirederud_(.+)$")
      get_property(inherited GLOBAL PROPERTY RIREDERUD_LAYER_${CMAKE_MATCH_1})
      list(APPEND allowed ${CMAKE_MATCH_1} ${inherited})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY RIREDERUD_LAYER_${name} "${allowed}")
endfunction()

# Makes `target` fail to build when one of `files` includes a header of a layer
# that `layer` does not depend on.
function(rirederud_check_layering target layer)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  get_property(allowed GLOBAL PROPERTY RIREDERUD_LAYER_${layer})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}-layering.stamp)
  # Lists travel joined by "|": a ";" would split the command's arguments.
  string(REPLACE ";" "|" allowed_text "${allowed}")
  string(REPLACE ";" "|" files_text "${ARG_FILES}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DALLOWED=${allowed_text} -DFILES=${files_text} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
    DEPENDS ${ARG_FILES} ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
    COMMENT "Checking the includes of ${layer}"
    VERBATIM)
  add_custom_target(${target}_layering DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layering)
endfunction()

# One layer: a static library of the folder's sources (an interface library
# when it has only headers), checked for includes of layers outside DEPS.
# Sub-folders named in EXCLUDE are layers of their own.
function(rirederud_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  rirederud_record_layer(${name} DEPS ${ARG_DEPS})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${excluded}/")
    list(FILTER headers EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${excluded}/")
  endforeach()
  if(NOT sources)
    add_library(rirederud_${name} INTERFACE)
    target_include_directories(rirederud_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(rirederud_${name} INTERFACE ${ARG_DEPS})
  else()
    add_library(rirederud_${name} STATIC ${sources})
    target_include_directories(rirederud_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(rirederud_${name} PUBLIC ${ARG_DEPS} PRIVATE rirederud_warnings)
  endif()
  rirederud_check_layering(rirederud_${name} ${name} FILES ${sources} ${headers})
endfunction()

# One gtest executable per tests/<folder>, found by glob. Suites whose tests
# share a fixed resource (the test build's service port) name it as LOCK so
# ctest never runs two of them at once. SLOW names tests that also carry the
# label "slow", so that a quick local run can leave them out with
# `ctest -LE slow`; every preset still runs them.
function(rirederud_test_suite name)
  cmake_parse_arguments(ARG "" "LOCK" "DEPS;SLOW" ${ARGN})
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
  if(ARG_SLOW)
    # The tests exist only once discovered, when ctest runs; this file is read
    # after the discovered list.
    set(slow_labels ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_slow_labels.cmake)
    file(WRITE ${slow_labels} "set_tests_properties(${ARG_SLOW} PROPERTIES LABELS \"${name};slow\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${slow_labels})
  endif()
endfunction()
