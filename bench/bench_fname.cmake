# The file-name benchmark takes its context from the tests' minimal
# context helper.
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/test_context.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fault_alloc.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
