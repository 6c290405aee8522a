# What `cmake --install` puts where, and the Debian package CPack makes of it
# (scripts/package.sh): the two programs in bin/, their manual pages (src/manual) and bash
# completion, the Grafana dashboard and the deploy files (Kubernetes, Slurm) under
# share/chainperf/.
set(CHAINPERF_SHARE ${CMAKE_INSTALL_DATADIR}/chainperf)
# Directories as Debian wants them, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS chainperf chainperf-devnode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CHAINPERF_MANUAL_DIR}/man/chainperf.1.gz ${CHAINPERF_MANUAL_DIR}/man/chainperf-devnode.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CHAINPERF_MANUAL_DIR}/completions/chainperf
              ${CHAINPERF_MANUAL_DIR}/completions/chainperf-devnode
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES deploy/grafana/chainperf.json DESTINATION ${CHAINPERF_SHARE}/grafana)
install(FILES deploy/kubernetes/Dockerfile deploy/kubernetes/bench-job.yaml
              deploy/kubernetes/configmap.yaml deploy/kubernetes/merge-job.yaml
              deploy/kubernetes/results-pvc.yaml
        DESTINATION ${CHAINPERF_SHARE}/kubernetes)
install(PROGRAMS deploy/slurm/bench.sbatch deploy/slurm/merge.sbatch
        DESTINATION ${CHAINPERF_SHARE}/slurm)

# The package's own documents: its copyright file and changelog, as Debian policy asks; the
# changelog's entry is the version the programs were built with (CHAINPERF_VERSION_FILE).
set(CHAINPERF_MAINTAINER "chainperf developers <chainperf@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
string(TIMESTAMP CHAINPERF_PACKAGE_YEAR "%Y" UTC)
set(package_doc ${PROJECT_BINARY_DIR}/package-doc)
configure_file(cmake/copyright.in ${package_doc}/copyright @ONLY)
add_custom_command(OUTPUT ${package_doc}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -DVERSION_FILE=${CHAINPERF_VERSION_FILE}
                           -DIN=${PROJECT_SOURCE_DIR}/cmake/changelog.in
                           -DOUT=${package_doc}/changelog
                           "-DMAINTAINER=${CHAINPERF_MAINTAINER}"
                           -P ${PROJECT_SOURCE_DIR}/cmake/write_changelog.cmake
                   COMMAND gzip -9nkf ${package_doc}/changelog
                   DEPENDS ${CHAINPERF_VERSION_FILE} ${PROJECT_SOURCE_DIR}/cmake/changelog.in
                   VERBATIM)
add_custom_target(package_doc ALL DEPENDS ${package_doc}/changelog.gz)
add_dependencies(package_doc common_version_file)
install(FILES ${package_doc}/copyright ${package_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# CPack installs what is built (scripts/package.sh builds the package's targets first); it need
# not build everything, tests and all, before.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chainperf)
# The version is read when the package is made (cmake/cpack_version.cmake), from what the programs
# were built with.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_version.cmake)
configure_file(cmake/cpack_version.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CHAINPERF_PACKAGE_PREFIX})
set(CPACK_PACKAGE_CONTACT "${CHAINPERF_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load and exercise tool for a chain node's gRPC service")
# The long description under the summary, whose lines CPack indents by one blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "chainperf drives a blockchain node that serves the gRPC service
types.grpcservice on TCP port 8802: single transfers and key-value writes,
closed-loop and open-loop load at a planned rate, capacity searches, and
merges and comparisons of the reports it writes.
.
The package holds chainperf, the development node chainperf-devnode, their
manual pages and bash completion, a Grafana dashboard and the Kubernetes and
Slurm files of a sharded run.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: from the shared libraries the programs link (dpkg-shlibdeps), never by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
