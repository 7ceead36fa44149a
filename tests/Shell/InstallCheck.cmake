cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh folder and checks what desktops need from
# it: the program under its installed name, a valid desktop file that starts
# it with the paths it is handed, and the icon that file names.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(program "${PREFIX}/bin/wenk-halvira")
set(server "${PREFIX}/bin/wenk-sync-server")
set(desktop "${PREFIX}/share/applications/wenk-halvira.desktop")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/wenk-halvira.svg")
foreach(path IN ITEMS "${program}" "${server}" "${desktop}" "${icon}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# The alarm sounds, where the program looks beside itself (bin/../share).
foreach(sound IN ITEMS chime beeps starship transmission hyperdrive harp fairy horn
                       morning softbell orbit nebula musicbox windchimes)
  if(NOT EXISTS "${PREFIX}/share/wenk-halvira/sounds/Alarm-${sound}.wav")
    message(FATAL_ERROR "not installed: the ${sound} alarm sound")
  endif()
endforeach()
if(NOT EXISTS "${PREFIX}/share/wenk-halvira/sounds/Timer-done.wav")
  message(FATAL_ERROR "not installed: the cooking timer's sound")
endif()
# The modules, where the installed program looks for them, each finding
# every library it needs from there (the build's own paths are gone).
foreach(module IN LISTS MODULES)
  set(file "${PREFIX}/${MODULE_DIR}/${module}.so")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: the module ${module}")
  endif()
  execute_process(COMMAND ldd "${file}" RESULT_VARIABLE result OUTPUT_VARIABLE needed ERROR_VARIABLE needed)
  if(NOT result EQUAL 0 OR needed MATCHES "not found")
    message(FATAL_ERROR "the installed module ${module} lacks libraries:\n${needed}")
  endif()
endforeach()
# The installed program starts without what its modules load, nor the libraries
# opened when a feature first asks.
execute_process(COMMAND ldd "${program}" RESULT_VARIABLE result OUTPUT_VARIABLE needed ERROR_VARIABLE needed)
string(TOLOWER "${needed}" needed)
if(NOT result EQUAL 0 OR needed MATCHES "not found|webengine|webchannel|multimedia|keychain|texttospeech|libecal|libedataserver|libenchant|libexttextcat|libpam|libheif")
  message(FATAL_ERROR "the installed program links what its modules should load:\n${needed}")
endif()
execute_process(COMMAND test -x "${program}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "not executable: ${program}")
endif()

file(STRINGS "${desktop}" entries)
foreach(expected IN ITEMS "Name=Wenk Halvira" "Exec=wenk-halvira %U" "Icon=wenk-halvira"
                          "MimeType=inode/directory;text/markdown;text/plain;x-scheme-handler/wenk-share;")
  if(NOT expected IN_LIST entries)
    message(FATAL_ERROR "the desktop file lacks \"${expected}\"")
  endif()
endforeach()

execute_process(COMMAND desktop-file-validate "${desktop}" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "error")
  message(FATAL_ERROR "desktop-file-validate: ${output}")
endif()
