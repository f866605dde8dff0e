# The library starts against the staged installation, with the road's
# built-in locale.
add_dependencies(${name} stage)
target_compile_definitions(${name} PRIVATE TS_STAGE_DIR="${TS_STAGE_DIR}")
