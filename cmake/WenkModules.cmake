# Modules: parts of the program that need large libraries (the web engine,
# multimedia, the keyring), built as plug-ins the program loads when first
# asked (Platform/Modules), so that its start loads none of those libraries.
# Each is "wenk-<name>.so", built beside the program and installed in
# WENK_MODULE_INSTALL_DIR; the program finds it in either place.
include(GNUInstallDirs)
set(WENK_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/wenk-halvira)
# Relative, so that no clone's absolute folder reaches a compile.
file(RELATIVE_PATH WENK_MODULE_FOLDER_FROM_BIN
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${WENK_MODULE_INSTALL_DIR})
set(WENK_MODULES "" CACHE INTERNAL "")

# wenk_add_module(<name> <sources>... LIBRARIES <libraries>...)
function(wenk_add_module name)
  cmake_parse_arguments(M "" "" "LIBRARIES" ${ARGN})
  set(target wenk-${name})
  add_library(${target} MODULE ${M_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/WenkHalvira
    # Only Qt's plug-in entry points are seen from outside.
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/WenkCore)
  target_link_libraries(${target} PRIVATE ${M_LIBRARIES})
  # What a module takes from our static libraries stays inside it, and it
  # names only the shared libraries it uses.
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--as-needed -Wl,--exclude-libs,ALL)
  wenk_warnings(${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${WENK_MODULE_INSTALL_DIR})
  set(WENK_MODULES ${WENK_MODULES} ${target} CACHE INTERNAL "")
endfunction()
