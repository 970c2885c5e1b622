# The two mode modules shipped on their own: each compiled by itself into one
# relocatable object, ${CMAKE_BINARY_DIR}/correlrows.o and smoothrows.o,
# whose public functions have C linkage (see src/correlrows.h and
# src/smoothrows.h).  correlrows.o needs corr() at link time, from the
# project's utils or from the linking program.  tests/clink checks them.

# Same arithmetic flags as the program, so the objects give the same bits;
# no exceptions or RTTI, so nothing refers to the C++ runtime; and never the
# sanitizers, which would tie the objects to their runtime libraries.
set(AFFIMAP_OBJECT_FLAGS ${AFFIMAP_FP_FLAGS} -Wall -Wextra -fno-exceptions -fno-rtti)

foreach(mod correlrows smoothrows)
  add_library(${mod}_object OBJECT src/${mod}.cpp)
  target_include_directories(${mod}_object PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_property(TARGET ${mod}_object PROPERTY COMPILE_OPTIONS ${AFFIMAP_OBJECT_FLAGS})
  set(obj ${CMAKE_BINARY_DIR}/${mod}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:${mod}_object> ${obj}
    DEPENDS ${mod}_object $<TARGET_OBJECTS:${mod}_object>
    COMMENT "Standalone object ${mod}.o"
    VERBATIM)
  add_custom_target(${mod}_o ALL DEPENDS ${obj})
  set_source_files_properties(${obj} PROPERTIES GENERATED TRUE EXTERNAL_OBJECT TRUE)
endforeach()
