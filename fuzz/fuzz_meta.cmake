# The META filter's sources, linked in.
target_link_libraries(${name} PRIVATE tagsieve_filter)
