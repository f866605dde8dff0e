# The host's code over the whole library.
target_link_libraries(${name} PRIVATE tshost)
