# chainperf_describe(<var> <source dir> <project version>): the version of a build of the source
# in <source dir>, into <var>:
#  - the git description of a checkout with a release tag vX.Y.Z: "0.2.0", "0.2.0-3-g1a2b3c4"
#    (three commits after it), with "-dirty" when the work tree has changes;
#  - a checkout without such a tag: the project's version and the commit, "0.1.0-g1a2b3c4"
#    (and "-dirty");
#  - anything else (a source tree without git, or git refusing it): the project's version.
# Every character is one of [0-9A-Za-z.+~-], so the text goes into C++ and Debian versions
# unquoted.
function(chainperf_describe var source_dir project_version)
  set(version "${project_version}")
  find_program(CHAINPERF_GIT git)
  if(CHAINPERF_GIT)
    execute_process(COMMAND ${CHAINPERF_GIT} -C ${source_dir} describe --tags --dirty
                            --match "v[0-9]*"
                    OUTPUT_VARIABLE described RESULT_VARIABLE failed ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed AND described MATCHES "^v([0-9][0-9A-Za-z.+~-]*)$")
      set(version "${CMAKE_MATCH_1}")
    else()
      execute_process(COMMAND ${CHAINPERF_GIT} -C ${source_dir} describe --always --dirty
                              --abbrev=7
                      OUTPUT_VARIABLE commit RESULT_VARIABLE failed ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT failed AND commit MATCHES "^[0-9a-f]+(-dirty)?$")
        set(version "${project_version}-g${commit}")
      endif()
    endif()
  endif()
  set(${var} "${version}" PARENT_SCOPE)
endfunction()

# chainperf_debian_version(<var> <version>): <version> as a Debian upstream version: the first
# '-' becomes '+' and any further one '.', so "0.1.0-g1a2b3c4-dirty" is "0.1.0+g1a2b3c4.dirty"
# (a Debian version's '-' would start the package's revision).
function(chainperf_debian_version var version)
  string(FIND "${version}" "-" dash)
  if(dash GREATER -1)
    string(SUBSTRING "${version}" 0 ${dash} head)
    math(EXPR rest_at "${dash} + 1")
    string(SUBSTRING "${version}" ${rest_at} -1 rest)
    string(REPLACE "-" "." rest "${rest}")
    set(version "${head}+${rest}")
  endif()
  set(${var} "${version}" PARENT_SCOPE)
endfunction()
