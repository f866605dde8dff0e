# The hash-table benchmark compares against Abseil's flat_hash_map, and
# builds its context with the tests' minimal context helper: memory and
# heaps alone, without the rest of start-up.
find_package(absl REQUIRED)
target_link_libraries(${name} PRIVATE absl::flat_hash_map absl::hash)
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/test_context.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fault_alloc.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
