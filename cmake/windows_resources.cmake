# corvane_windows_resources(TARGET DESCRIPTION): gives a Windows program the
# project's icon, a version resource made from the project() version, and a
# manifest with the UTF-8 active code page (arguments and file names reach the
# program as UTF-8 only with it). Does nothing elsewhere.
function(corvane_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(templates ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(CORVANE_RC_NAME ${target})
  set(CORVANE_RC_FILE ${target}.exe)
  set(CORVANE_RC_DESCRIPTION "${description}")
  set(CORVANE_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/icons/corvane-programmer.ico)
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.exe.manifest)
  configure_file(${templates}/program.manifest.in ${manifest} @ONLY)
  if(MSVC)
    set(CORVANE_RC_MANIFEST "")  # the linker embeds a manifest given as a source
    target_sources(${target} PRIVATE ${manifest})
  else()
    set(CORVANE_RC_MANIFEST "1 24 \"${manifest}\"")  # type 24, id 1: the process's own
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${templates}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The resource compiler's own inputs, which no dependency scan sees.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${manifest};${CORVANE_RC_ICON}")
endfunction()
