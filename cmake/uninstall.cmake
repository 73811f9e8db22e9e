# Run with cmake -P and -DMANIFEST=<file>: removes every file named in the manifest that
# `make install` kept (one path a line, as cmake --install writes install_manifest.txt), then
# the folder share/doc/morvik-convert when it is left empty, and last the manifest itself.
# Nothing else is removed: folders such as bin or share/man/man1 may hold other programs' files.

cmake_minimum_required(VERSION 3.20)

if(NOT MANIFEST)
  message(FATAL_ERROR "uninstall.cmake needs -DMANIFEST")
endif()
if(NOT EXISTS ${MANIFEST})
  message(FATAL_ERROR "${MANIFEST} not found: nothing was installed with make install from this "
    "build folder")
endif()

file(STRINGS ${MANIFEST} installed)
foreach(path IN LISTS installed)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "${MANIFEST}: not an absolute path: ${path}")
  endif()
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  else()
    message(STATUS "Not there: ${path}")
  endif()
  # The package's own document folder goes with its last file.
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(folder_name "${folder}" NAME)
  if(folder_name STREQUAL "morvik-convert" AND IS_DIRECTORY "${folder}")
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(NOT left)
      message(STATUS "Removing: ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
file(REMOVE ${MANIFEST})
