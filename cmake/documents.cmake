# The documents installed beside the program, as Debian asks of every package: the manual page
# compressed with gzip -9n, and in share/doc/morvik-convert the copyright file in the
# machine-readable format and the changelog compressed. All are made in <build>/doc from
# docs/morvik-convert.1, LICENSE and CHANGELOG.

set(MORVIK_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG)

# The newest changelog entry is the release being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^morvik-convert \\(([^)]+)\\) ")
  message(FATAL_ERROR "CHANGELOG: the first line is no entry heading: ${changelog_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG: the newest entry is ${CMAKE_MATCH_1}, the project is "
    "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()

# copyright: the licence text of LICENSE from its first line of terms on, each line indented by
# one blank and an empty line written as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_text "")
set(in_terms FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_terms TRUE)
  endif()
  if(in_terms)
    if(line STREQUAL "")
      string(APPEND license_text " .\n")
    else()
      string(APPEND license_text " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT in_terms)
  message(FATAL_ERROR "LICENSE: no line beginning \"Permission is hereby granted\"")
endif()
file(WRITE ${MORVIK_DOC_DIR}/copyright.new
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: morvik-convert\n"
  "Upstream-Contact: morvik-convert developers <morvik@example.com>\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the morvik-convert authors\n"
  "License: Expat\n"
  "Comment: The Expat licence is the one widely called the MIT licence; its text\n"
  " is the file LICENSE of the source.\n"
  "\n"
  "License: Expat\n"
  "${license_text}")
# Rewritten only when changed, so an unchanged licence does not make the package anew.
file(COPY_FILE ${MORVIK_DOC_DIR}/copyright.new ${MORVIK_DOC_DIR}/copyright ONLY_IF_DIFFERENT)

set(gzip_doc ${PROJECT_SOURCE_DIR}/cmake/gzip_doc.cmake)
add_custom_command(OUTPUT ${MORVIK_DOC_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG
    -DOUTPUT=${MORVIK_DOC_DIR}/changelog.gz -P ${gzip_doc}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG ${gzip_doc}
  COMMENT "Compressing the changelog" VERBATIM)
add_custom_command(OUTPUT ${MORVIK_DOC_DIR}/morvik-convert.1.gz
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/docs/morvik-convert.1
    -DOUTPUT=${MORVIK_DOC_DIR}/morvik-convert.1.gz -DVERSION=${PROJECT_VERSION} -P ${gzip_doc}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/morvik-convert.1 ${gzip_doc}
  COMMENT "Compressing the manual page" VERBATIM)
add_custom_target(morvik_documents ALL
  DEPENDS ${MORVIK_DOC_DIR}/changelog.gz ${MORVIK_DOC_DIR}/morvik-convert.1.gz)

install(FILES ${MORVIK_DOC_DIR}/morvik-convert.1.gz DESTINATION share/man/man1)
install(FILES ${MORVIK_DOC_DIR}/copyright ${MORVIK_DOC_DIR}/changelog.gz
  DESTINATION share/doc/morvik-convert)
