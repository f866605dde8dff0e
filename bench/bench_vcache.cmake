# The page-cache benchmark builds its context with the tests' minimal
# context helper and a scratch file of its own.
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/test_context.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fault_alloc.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
