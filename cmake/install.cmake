# Install rules: `cmake --install build --prefix PREFIX` (or
# `make install PREFIX=...`) puts
#   PREFIX/bin/affimap, PREFIX/bin/affimap-plot, PREFIX/bin/affimap-map, PREFIX/bin/affimap-cooc
#   PREFIX/share/man/man1/affimap.1, affimap-plot.1, affimap-map.1, affimap-cooc.1
#   PREFIX/include/affimap/correlrows.h, smoothrows.h
#   PREFIX/lib/affimap/correlrows.o, smoothrows.o
include(GNUInstallDirs)

install(TARGETS affimap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# affimap-plot, affimap-map and affimap-cooc are defined in plot/, map/ and
# cooc/, which are added after this file is read, so they are installed
# through their file names rather than as targets.
if(AFFIMAP_PLOT)
  install(PROGRAMS $<TARGET_FILE:affimap-plot> $<TARGET_FILE:affimap-map> DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(AFFIMAP_COOC)
  install(PROGRAMS $<TARGET_FILE:affimap-cooc> DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/docs/affimap.1 ${CMAKE_SOURCE_DIR}/docs/affimap-plot.1
              ${CMAKE_SOURCE_DIR}/docs/affimap-map.1 ${CMAKE_SOURCE_DIR}/docs/affimap-cooc.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/src/correlrows.h ${CMAKE_SOURCE_DIR}/src/smoothrows.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/affimap)

# The two stand-alone object modules, built into the build root by
# cmake/objects.cmake.
if(AFFIMAP_OBJECTS)
  install(FILES ${CMAKE_BINARY_DIR}/correlrows.o ${CMAKE_BINARY_DIR}/smoothrows.o
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/affimap)
endif()
