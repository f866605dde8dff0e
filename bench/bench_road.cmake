# The road binds the module from the staged installation; the peer is
# libxml2's HTML parser.
find_package(LibXml2 REQUIRED)
target_link_libraries(${name} PRIVATE LibXml2::LibXml2)
add_dependencies(${name} stage)
target_compile_definitions(${name} PRIVATE TS_STAGE_DIR="${TS_STAGE_DIR}")
# The library's own heap calls are counted with the process's mallocs.
target_link_options(${name} PRIVATE
  -Wl,--wrap=HEAP_alloc -Wl,--wrap=HEAP_alloc_huge -Wl,--wrap=HEAP_realloc
  -Wl,--wrap=HEAP_realloc_huge -Wl,--wrap=HEAP_strdup -Wl,--wrap=HEAP_strdup_huge)
