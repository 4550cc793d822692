# The CMake package (find_package(Ylem)) and the binary packages CPack makes of the
# install components: Runtime (shared libraries, catalogues, the schema directory), Tools
# (programs, completions), Development (headers, pkg-config files, the CMake package,
# the unversioned library links) and Documentation (manual pages).
include(CMakePackageConfigHelpers)

set(YLEM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ylem)
set(YLEM_SCHEMA_DIR ${CMAKE_INSTALL_DATADIR}/ylem-${YLEM_API_VERSION}/schemas)
configure_package_config_file(cmake/package/YlemConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/YlemConfig.cmake
  INSTALL_DESTINATION ${YLEM_CMAKE_DIR}
  PATH_VARS YLEM_INSTALL_INCLUDEDIR YLEM_SCHEMA_DIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/YlemConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(EXPORT YlemTargets NAMESPACE Ylem:: DESTINATION ${YLEM_CMAKE_DIR}
        COMPONENT Development)
install(FILES ${CMAKE_BINARY_DIR}/cmake/YlemConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/YlemConfigVersion.cmake
              cmake/package/YlemFunctions.cmake cmake/package/YlemCompileResources.cmake
        DESTINATION ${YLEM_CMAKE_DIR} COMPONENT Development)

# The Debian packages: the shared libraries (with the catalogues and the schema
# directory) in libylem2, the programs and their completions in ylem-tools, headers and
# build files in libylem-dev, the manual pages in ylem-doc. The libraries share a
# private interface, so the packages depend on each other's exact version. Binaries
# are stripped into -dbgsym packages; cmake/package/prepare_packages.cmake adds the
# copyright and changelog files and compresses the pages.
set(YLEM_PACKAGE_CONTACT "Ylem maintainers <maintainers@ylem.example.org>"
    CACHE STRING "The maintainer named in the packages")
set(YLEM_FULL_SCHEMA_DIR ${CMAKE_INSTALL_PREFIX}/${YLEM_SCHEMA_DIR})
set(YLEM_FULL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(debian_in ${CMAKE_SOURCE_DIR}/cmake/package/debian)
set(debian ${CMAKE_BINARY_DIR}/cmake/debian)
# The shared schema directory is compiled once after every package change: libylem2,
# which owns it, has a trigger on it; ylem-tools (with yprefc) compiles it when it is
# configured, for the schemas installed before it.
foreach(script libylem2/postinst libylem2/postrm ylem-tools/postinst)
  string(REPLACE / . name ${script})
  configure_file(${debian_in}/${name}.in ${debian}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${debian_in}/libylem2.triggers.in ${debian}/libylem2/triggers @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_PACKAGE_NAME ylem)
set(CPACK_PACKAGE_VENDOR "Ylem")
set(CPACK_PACKAGE_CONTACT "${YLEM_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_COMPONENTS_ALL Runtime Tools Development Documentation)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package/prepare_packages.cmake)
set(CPACK_YLEM_DEBIAN_DIR ${debian_in})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YLEM_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ylem.example.org/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE ylem)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_DOCUMENTATION_DEBUGINFO_PACKAGE OFF)
set(CPACK_DEBIAN_DEVELOPMENT_DEBUGINFO_PACKAGE OFF)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libylem2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${debian}/libylem2/triggers ${debian}/libylem2/postinst ${debian}/libylem2/postrm)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "shared libraries of the Ylem platform
The four shared libraries of the Ylem platform: the core library (values,
errors, logging, files, options, parsers, processes, main loop and the test
framework), the object system, input and output (settings, resources,
modules) and the message bus, with their message catalogues and the shared
directory of settings schemas, which the package compiles whenever a package
changes the schemas in it.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ylem-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
# ymodscan loads modules, so it links the shared libraries: dpkg-shlibdeps finds them in
# the build tree (the dependency on libylem2 is the exact-version one above).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${debian}/ylem-tools/postinst)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "programs of the Ylem platform
The ten command-line programs of the Ylem platform: the settings tool and
the schema compiler, the resource bundle compiler and reader, the message
bus client, the application launcher, the test runner, the marshaller
generator, the type dumper and the module scanner, with their bash
completions.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libylem-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "development files of the Ylem platform libraries
The C headers, the pkg-config files, the CMake package with its functions
for applications (resources, marshallers, schemas) and the links to build
programs against the Ylem platform libraries.")

set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_NAME ylem-doc)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOCUMENTATION_DESCRIPTION "manual pages of the Ylem programs
The manual pages of the ten command-line programs of the Ylem platform.")
include(CPack)
cpack_add_component(Runtime DISPLAY_NAME "Libraries")
cpack_add_component(Tools DISPLAY_NAME "Programs" DEPENDS Runtime)
cpack_add_component(Development DISPLAY_NAME "Headers and build files" DEPENDS Runtime Tools)
cpack_add_component(Documentation DISPLAY_NAME "Manual pages")
