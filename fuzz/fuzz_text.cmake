# A context of the tests' own over the run-time heap.
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/test_context.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fault_alloc.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
