# The loaded module and the peer: libxml2's HTML parser.
find_package(LibXml2 REQUIRED)
target_link_libraries(${name} PRIVATE LibXml2::LibXml2)
add_dependencies(${name} tagsieve)
target_compile_definitions(${name} PRIVATE TS_MODULE_PATH="$<TARGET_FILE:tagsieve>")
