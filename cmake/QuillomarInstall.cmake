# Install rules: headers (folder layout kept under include/quillomar/), the library, a CMake package
# (find_package(Quillomar CONFIG) gives Quillomar::quillomar) and a pkg-config file (quillomar.pc).
#
#   cmake --install build --prefix /opt/quillomar
#   cmake -S app -B app/build -DCMAKE_PREFIX_PATH=/opt/quillomar      # find_package(Quillomar CONFIG REQUIRED)
#   PKG_CONFIG_PATH=/opt/quillomar/lib/pkgconfig pkg-config --cflags --libs quillomar
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The headers need C++20; say so on the target so that consumers get it too.
target_compile_features(quillomar PUBLIC cxx_std_20)

set(QUILLOMAR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillomar)
get_target_property(quillomar_type quillomar TYPE)
if(quillomar_type STREQUAL "STATIC_LIBRARY")
  set(QUILLOMAR_STATIC ON)
else()
  set(QUILLOMAR_STATIC OFF)
endif()

install(TARGETS quillomar EXPORT QuillomarTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Only the public headers: the framework's internal ones (no public header includes them) stay in
# the source tree. scripts/consumer.sh compiles every installed header on its own.
set(QUILLOMAR_INTERNAL_HEADERS
    framework_contract/data/column_storage.h
    framework_contract/data/internal.h
    framework_contract/data/key_index.h
    framework_contract/data/paged_array.h
    framework_contract/data/xml_data_reader.h
    framework_contract/data/xml_data_writer.h
    framework_contract/data/xml_names.h
    framework_contract/serialization/utf8_check.h
    framework_contract/values/text_arena.h
    framework_contract/xml/schema/data_set_xml_names.h
    framework_contract/xml/schema/xsd_value.h
    framework_contract/xml/xml_chars.h
    framework_contract/xml/xml_input.h)
foreach(dir framework_contract typed_dataset client_table client_row)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  foreach(header ${headers})
    if(NOT header IN_LIST QUILLOMAR_INTERNAL_HEADERS)
      get_filename_component(sub ${header} DIRECTORY)
      install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillomar/${sub})
    endif()
  endforeach()
endforeach()

install(EXPORT QuillomarTargets NAMESPACE Quillomar:: FILE QuillomarTargets.cmake
        DESTINATION ${QUILLOMAR_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuillomarConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QuillomarConfig.cmake
                              INSTALL_DESTINATION ${QUILLOMAR_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillomarConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillomarConfig.cmake ${PROJECT_BINARY_DIR}/QuillomarConfigVersion.cmake
        DESTINATION ${QUILLOMAR_INSTALL_CMAKEDIR})

# pkg-config: relocatable (paths relative to the .pc file), so an install with --prefix works.
file(RELATIVE_PATH QUILLOMAR_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" QUILLOMAR_PC_TO_PREFIX "${QUILLOMAR_PC_TO_PREFIX}")
if(QUILLOMAR_STATIC)
  # A static library needs its dependencies on every link line, not only with --static.
  set(QUILLOMAR_PC_REQUIRES "Requires: pugixml icu-uc icu-i18n sqlite3 libpq")
else()
  set(QUILLOMAR_PC_REQUIRES "Requires.private: pugixml icu-uc icu-i18n sqlite3 libpq")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillomar.pc.in ${PROJECT_BINARY_DIR}/quillomar.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillomar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
