# vx_add_gtest(<name> SOURCES ... LIBS ...): one GoogleTest executable. Test helpers shared across
# modules live under tests/support.
#
# Normally CTest lists its cases one by one. In the sanitizer build (VX_SANITIZE) CTest runs each
# executable whole, its tests shuffled and repeated, so that a test that depends on another's
# leftovers (or on running first) fails there too.
function(vx_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(VX_SANITIZE)
    add_test(NAME ${name} COMMAND ${name} --gtest_shuffle --gtest_repeat=2)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900
      ENVIRONMENT "ASAN_OPTIONS=halt_on_error=1:detect_stack_use_after_return=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
