# The two mode modules shipped on their own: each compiled by itself into one
# relocatable object, ${CMAKE_BINARY_DIR}/correlrows.o and smoothrows.o,
# whose public functions have C linkage (see src/correlrows.h and
# src/smoothrows.h).  correlrows.o needs corr() at link time, from the
# project's utils or from the linking program.
#
# The C link tests build small C programs against these objects with the C
# compiler alone (no C++ runtime) and compare their output, bit for bit,
# with the same programs linked against the copies inside affimap_core.

# Same arithmetic flags as the program, so the objects give the same bits;
# no exceptions or RTTI, so nothing refers to the C++ runtime; and never the
# sanitizers, which would tie the objects to their runtime libraries.
set(AFFIMAP_OBJECT_FLAGS ${AFFIMAP_FP_FLAGS} -Wall -Wextra -fno-exceptions -fno-rtti)
set(AFFIMAP_CLINK_DIR ${CMAKE_SOURCE_DIR}/tests/clink)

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

# A C program linked as by `cc prog.c object.o -lm`: plain options only,
# whatever the build's sanitizer settings.
function(affimap_clink name)
  add_executable(${name} ${ARGN})
  add_dependencies(${name} correlrows_o smoothrows_o)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE m)
  set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS ${AFFIMAP_FP_FLAGS} -Wall -Wextra)
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS "")
  set_property(TARGET ${name} PROPERTY LINKER_LANGUAGE C)
endfunction()

# The same C program linked against affimap_core (needs the C++ linker).
function(affimap_clink_core name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE affimap_core)
  set_property(TARGET ${name} PROPERTY LINKER_LANGUAGE CXX)
endfunction()

affimap_clink(clink_smoothrows ${AFFIMAP_CLINK_DIR}/smoothrows_prog.c ${CMAKE_BINARY_DIR}/smoothrows.o)
affimap_clink_core(clink_smoothrows_core ${AFFIMAP_CLINK_DIR}/smoothrows_prog.c)
# correlrows.o with the C program's own corr() ...
affimap_clink(clink_correlrows ${AFFIMAP_CLINK_DIR}/correlrows_prog.c ${AFFIMAP_CLINK_DIR}/corr.c
              ${CMAKE_BINARY_DIR}/correlrows.o)
# ... and with the project's corr() (the object's own correlrows comes first,
# so the library's copy is not linked).
affimap_clink_core(clink_correlrows_utils ${AFFIMAP_CLINK_DIR}/correlrows_prog.c ${CMAKE_BINARY_DIR}/correlrows.o)
add_dependencies(clink_correlrows_utils correlrows_o)
affimap_clink_core(clink_correlrows_core ${AFFIMAP_CLINK_DIR}/correlrows_prog.c)

enable_testing()
set(compare ${AFFIMAP_CLINK_DIR}/compare.sh)
add_test(NAME clink.correlrows.own_corr
         COMMAND ${compare} 0 $<TARGET_FILE:clink_correlrows> $<TARGET_FILE:clink_correlrows_core>)
add_test(NAME clink.correlrows.project_corr
         COMMAND ${compare} 0 $<TARGET_FILE:clink_correlrows_utils> $<TARGET_FILE:clink_correlrows_core>)
add_test(NAME clink.smoothrows.good
         COMMAND ${compare} 0 $<TARGET_FILE:clink_smoothrows> $<TARGET_FILE:clink_smoothrows_core> good)
foreach(case negative nan infinite huge total shape doit-negative)
  add_test(NAME clink.smoothrows.${case}
           COMMAND ${compare} 1 $<TARGET_FILE:clink_smoothrows> $<TARGET_FILE:clink_smoothrows_core> ${case})
endforeach()
add_test(NAME clink.symbols.correlrows
         COMMAND ${AFFIMAP_CLINK_DIR}/check_symbols.sh ${CMAKE_NM} ${CMAKE_BINARY_DIR}/correlrows.o
                 correlrows processaffinity_c)
add_test(NAME clink.symbols.smoothrows
         COMMAND ${AFFIMAP_CLINK_DIR}/check_symbols.sh ${CMAKE_NM} ${CMAKE_BINARY_DIR}/smoothrows.o
                 smoothrows smoothrows_doit processaffinity_s)
