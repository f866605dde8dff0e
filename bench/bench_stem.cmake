# Snowball's stemmers, the peer of the suffix-rule stemmers.
find_library(TS_LIBSTEMMER stemmer REQUIRED)
target_link_libraries(${name} PRIVATE ${TS_LIBSTEMMER})
