# The hash-table benchmark compares against Abseil's flat_hash_map.
find_package(absl REQUIRED)
target_link_libraries(${name} PRIVATE absl::flat_hash_map absl::hash)
