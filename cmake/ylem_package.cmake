# The CMake package (find_package(Ylem)) and the binary packages CPack makes of the
# install components: Runtime (programs, shared libraries, catalogues, the schema
# directory), Development (headers, pkg-config files, the CMake package, the unversioned
# library links) and Documentation (manual pages, completions).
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

set(CPACK_PACKAGE_NAME ylem)
set(CPACK_PACKAGE_VENDOR "Ylem")
set(CPACK_PACKAGE_CONTACT "Ylem maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ylem platform libraries and programs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_COMPONENTS_ALL Runtime Development Documentation)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ylem)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ylem-dev)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_NAME ylem-doc)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
include(CPack)
cpack_add_component(Runtime DISPLAY_NAME "Programs and libraries")
cpack_add_component(Development DISPLAY_NAME "Headers and build files" DEPENDS Runtime)
cpack_add_component(Documentation DISPLAY_NAME "Manual pages and completions")
