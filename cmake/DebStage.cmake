# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree of the .deb,
# before it is packed: every man page and the changelog compressed the way
# Debian ships them (gzip -9n: best compression, no name or time stamp, so
# the same build gives the same bytes).
file(GLOB_RECURSE vf_to_compress
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.[1-9]
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog)
foreach(f IN LISTS vf_to_compress)
  execute_process(COMMAND gzip -9nf ${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${f} failed")
  endif()
endforeach()
