# Install rules: `cmake --install build --prefix PREFIX` (or
# `make install PREFIX=...`) puts
#   PREFIX/bin/affimap, PREFIX/bin/affimap-plot, PREFIX/bin/affimap-map, PREFIX/bin/affimap-cooc
#   PREFIX/share/man/man1/affimap.1, affimap-plot.1, affimap-map.1, affimap-cooc.1
#   PREFIX/include/affimap/affimap.h, stages.h, error.h, map.h: the library's interface
#   PREFIX/lib/libaffimap_core.a, ...: the library (the map route's too)
#   PREFIX/lib/cmake/affimap/: the CMake package, so that another project's
#     find_package(affimap) and target_link_libraries(... affimap::affimap)
#     build against it
#   PREFIX/include/affimap/correlrows.h, smoothrows.h
#   PREFIX/lib/affimap/correlrows.o, smoothrows.o
# Included after every target it installs is defined.
include(CMakePackageConfigHelpers)

install(TARGETS affimap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(AFFIMAP_PLOT)
  install(TARGETS affimap-plot affimap-map RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(AFFIMAP_COOC)
  install(TARGETS affimap-cooc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/docs/affimap.1 ${CMAKE_SOURCE_DIR}/docs/affimap-plot.1
              ${CMAKE_SOURCE_DIR}/docs/affimap-map.1 ${CMAKE_SOURCE_DIR}/docs/affimap-cooc.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The library for C++ users: affimap::affimap is the fit (affimap.h) and,
# when affimap-plot is built, the route to a 2-D map (map.h).  The other
# exported targets are what those link; their src/ and plot/ include paths
# stay in this build tree.
add_library(affimap_library INTERFACE)
set_target_properties(affimap_library PROPERTIES EXPORT_NAME affimap)
add_library(affimap::affimap ALIAS affimap_library)
set(AFFIMAP_EXPORTED affimap_library affimap_core affimap_escape)
set(AFFIMAP_HEADERS ${CMAKE_SOURCE_DIR}/include/affimap/affimap.h ${CMAKE_SOURCE_DIR}/include/affimap/stages.h
                     ${CMAKE_SOURCE_DIR}/include/affimap/error.h)
if(TARGET affimap_map)
  target_link_libraries(affimap_library INTERFACE affimap_core affimap_map)
  set_target_properties(affimap_map PROPERTIES EXPORT_NAME map)
  list(APPEND AFFIMAP_EXPORTED affimap_map affimap_plot_lib)
  list(APPEND AFFIMAP_HEADERS ${CMAKE_SOURCE_DIR}/include/affimap/map.h)
else()
  target_link_libraries(affimap_library INTERFACE affimap_core)
endif()
install(TARGETS ${AFFIMAP_EXPORTED} EXPORT affimapTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${AFFIMAP_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/affimap)
set(AFFIMAP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/affimap)
install(EXPORT affimapTargets NAMESPACE affimap:: DESTINATION ${AFFIMAP_CMAKE_DIR})
# The config file finds what the exported targets link by name: Threads,
# and with the map route RE2 (through pkg-config, as plot/ finds it).
if(TARGET affimap_map)
  set(AFFIMAP_WITH_MAP ON)
else()
  set(AFFIMAP_WITH_MAP OFF)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/affimapConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/affimapConfig.cmake INSTALL_DESTINATION ${AFFIMAP_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/affimapConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/affimapConfig.cmake ${CMAKE_BINARY_DIR}/affimapConfigVersion.cmake
        DESTINATION ${AFFIMAP_CMAKE_DIR})

install(FILES ${CMAKE_SOURCE_DIR}/src/correlrows.h ${CMAKE_SOURCE_DIR}/src/smoothrows.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/affimap)

# The two stand-alone object modules, built into the build root by
# cmake/objects.cmake.
if(AFFIMAP_OBJECTS)
  install(FILES ${CMAKE_BINARY_DIR}/correlrows.o ${CMAKE_BINARY_DIR}/smoothrows.o
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/affimap)
endif()
