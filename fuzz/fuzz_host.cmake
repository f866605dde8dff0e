# The host's code and the META filter's, with the platform heap's calls
# passing through the fault injector of the tests.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/vos_fault.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${name} PRIVATE tshost tagsieve_filter)
target_link_options(${name} PRIVATE
  -Wl,--wrap=VOS_malloc -Wl,--wrap=VOS_calloc -Wl,--wrap=VOS_realloc)
