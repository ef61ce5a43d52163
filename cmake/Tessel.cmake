# Project-wide helpers: warning flags per target and one way to declare a test.

set(TESSEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow)

function(tessel_warnings target)
  target_compile_options(${target} PRIVATE ${TESSEL_WARNINGS})
endfunction()

# add_tessel_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV VAR=value ...])
# One GoogleTest executable; every test case becomes a CTest test.
function(add_tessel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  tessel_warnings(${name})
  target_compile_definitions(${name} PRIVATE
    TESSEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()
