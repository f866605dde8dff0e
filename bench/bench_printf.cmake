# The formatter is measured against fmt::format_to_n as well as glibc.
find_package(fmt REQUIRED)
target_link_libraries(${name} PRIVATE fmt::fmt)
