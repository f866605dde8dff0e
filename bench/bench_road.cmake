# The road binds the module from the staged installation; the peer is
# libxml2's HTML parser.
find_package(LibXml2 REQUIRED)
target_link_libraries(${name} PRIVATE LibXml2::LibXml2)
add_dependencies(${name} stage)
target_compile_definitions(${name} PRIVATE TS_STAGE_DIR="${TS_STAGE_DIR}")
