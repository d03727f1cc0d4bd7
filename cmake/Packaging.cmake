# The icon, the installers' inputs, the Debian package and the test builds of
# other versions that the update tests install.

# The icon: packaging/icons/orvane.svg, made into PNG sizes at build time by
# rsvg-convert (build/icons/orvane-<size>.png beside the executable, where the
# Linux window finds them; installed as icons/). On Windows the sizes become
# orvane.ico (ImageMagick), the resource of orvane.exe and the installer's icon.
find_program(ORVN_RSVG_CONVERT rsvg-convert REQUIRED)
set(ORVN_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/icons/orvane.svg)
set(ORVN_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ORVN_ICON_SIZES 16 24 32 48 64 128 256)
set(ORVN_ICON_PNGS)
foreach(size IN LISTS ORVN_ICON_SIZES)
  set(png ${ORVN_ICON_DIR}/orvane-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVN_ICON_DIR}
    COMMAND ${ORVN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ORVN_ICON_SVG}
    DEPENDS ${ORVN_ICON_SVG} VERBATIM)
  list(APPEND ORVN_ICON_PNGS ${png})
endforeach()
add_custom_command(OUTPUT ${ORVN_ICON_DIR}/orvane.svg
  COMMAND ${CMAKE_COMMAND} -E copy ${ORVN_ICON_SVG} ${ORVN_ICON_DIR}/orvane.svg
  DEPENDS ${ORVN_ICON_SVG} VERBATIM)
set(ORVN_ICON_FILES ${ORVN_ICON_PNGS} ${ORVN_ICON_DIR}/orvane.svg)

if(WIN32)
  find_program(ORVN_MAGICK convert REQUIRED)
  set(ORVN_ICO ${ORVN_ICON_DIR}/orvane.ico)
  set(ico_sizes)
  foreach(size 16 24 32 48 64 256)
    list(APPEND ico_sizes ${ORVN_ICON_DIR}/orvane-${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${ORVN_ICO}
    COMMAND ${ORVN_MAGICK} ${ico_sizes} ${ORVN_ICO}
    DEPENDS ${ico_sizes} VERBATIM)
  add_custom_target(orvane_icons ALL DEPENDS ${ORVN_ICON_FILES} ${ORVN_ICO})
  enable_language(RC)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/orvane.rc "1 ICON \"${ORVN_ICO}\"\n")
  set_source_files_properties(${CMAKE_BINARY_DIR}/generated/orvane.rc PROPERTIES OBJECT_DEPENDS ${ORVN_ICO})
  set(ORVN_EXE_RESOURCES ${CMAKE_BINARY_DIR}/generated/orvane.rc)
else()
  add_custom_target(orvane_icons ALL DEPENDS ${ORVN_ICON_FILES})
  set(ORVN_EXE_RESOURCES)
  install(FILES ${ORVN_ICON_FILES} DESTINATION icons)
endif()
target_sources(orvane PRIVATE ${ORVN_EXE_RESOURCES})
add_dependencies(orvane orvane_icons)

# The version the installers are named and stamped with.
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${ORVN_VERSION}")

if(NOT WIN32)
  # The per-user installer: cmake --build build --target linux_installer
  # gives build/Orvane-<version>-linux-x86_64.run.
  add_custom_target(linux_installer
    COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/linux/make-run.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}
    DEPENDS orvane orvane_icons VERBATIM USES_TERMINAL)

  # The Debian package (cpack -G DEB in the build folder): the program in
  # /opt/orvane, with the marker orvane.package that tells it the package
  # manager updates it and that its data lives in the user's own folder
  # (~/.local/share/orvane/data), the menu entry and the icon. These files
  # belong to the component "deb", which a plain `cmake --install` leaves out.
  file(READ ${CMAKE_SOURCE_DIR}/packaging/linux/orvane.desktop.in desktop)
  string(REPLACE "Exec=@EXEC@" "Exec=/opt/orvane/orvane" desktop "${desktop}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/deb/orvane.desktop CONTENT "${desktop}" @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/deb/orvane.desktop DESTINATION /usr/share/applications
    COMPONENT deb EXCLUDE_FROM_ALL)
  foreach(size IN LISTS ORVN_ICON_SIZES)
    install(FILES ${ORVN_ICON_DIR}/orvane-${size}.png DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps
      RENAME orvane.png COMPONENT deb EXCLUDE_FROM_ALL)
  endforeach()
  install(FILES ${ORVN_ICON_SVG} DESTINATION /usr/share/icons/hicolor/scalable/apps COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES packaging/debian/orvane.package DESTINATION /opt/orvane COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES packaging/debian/copyright DESTINATION /usr/share/doc/orvane COMPONENT deb EXCLUDE_FROM_ALL)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deb/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${CMAKE_BINARY_DIR}/deb/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
  add_custom_target(orvane_deb_files ALL DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog.gz ${CMAKE_BINARY_DIR}/deb/orvane.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/deb/changelog.gz DESTINATION /usr/share/doc/orvane COMPONENT deb EXCLUDE_FROM_ALL)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
    file(CREATE_LINK /opt/orvane/orvane \"\$ENV{DESTDIR}/usr/bin/orvane\" SYMBOLIC)" COMPONENT deb EXCLUDE_FROM_ALL)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deb/orvane.1.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/debian/orvane.1 > ${CMAKE_BINARY_DIR}/deb/orvane.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/orvane.1)
  install(FILES ${CMAKE_BINARY_DIR}/deb/orvane.1.gz DESTINATION /usr/share/man/man1 COMPONENT deb EXCLUDE_FROM_ALL)
  # The program lives in /opt/orvane by design (a self-contained folder, as
  # the per-user installation lays it out); the override says so to lintian.
  install(FILES packaging/debian/lintian-overrides DESTINATION /usr/share/lintian/overrides RENAME orvane
    COMPONENT deb EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME orvane)
  set(CPACK_PACKAGE_VERSION ${ORVN_VERSION})
  set(CPACK_PACKAGE_VENDOR Orvane)
  set(CPACK_PACKAGE_CONTACT "Orvane <support@orvane.app>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trade-up contract scanner for Counter-Strike 2 skins")
  # One paragraph: CPack starts each of its lines with the space the control
  # file needs.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvane looks for profitable trade-up contracts among Counter-Strike 2 skins,
prices them from the markets a trader uses, verifies the best ones against
live listings and keeps a journal of the contracts made. It runs as a desktop
window over a local web page served on 127.0.0.1.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvane.app")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/orvane)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified deb)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  include(CPack)
endif()

# Test builds for the update tests: orvane-update-1.0.0 and -1.0.1, the same
# objects as orvane linked with another build_info.cc, trusting a key made for
# this build folder (update-test/key.pem, never part of the tree), so that a
# simulated update site can sign their manifests. Linking them costs seconds.
if(ORVN_BUILD_TESTS AND NOT ORVN_FUZZ)
  set(ORVN_UPDATE_TEST_DIR ${CMAKE_BINARY_DIR}/update-test)
  if(NOT EXISTS ${ORVN_UPDATE_TEST_DIR}/key.pub.der)
    find_program(ORVN_OPENSSL openssl REQUIRED)
    file(MAKE_DIRECTORY ${ORVN_UPDATE_TEST_DIR})
    execute_process(COMMAND ${ORVN_OPENSSL} genpkey -algorithm ed25519 -out ${ORVN_UPDATE_TEST_DIR}/key.pem
      RESULT_VARIABLE rc_gen)
    execute_process(COMMAND ${ORVN_OPENSSL} pkey -in ${ORVN_UPDATE_TEST_DIR}/key.pem -pubout -outform DER
      -out ${ORVN_UPDATE_TEST_DIR}/key.pub.der RESULT_VARIABLE rc_pub)
    if(NOT rc_gen EQUAL 0 OR NOT rc_pub EQUAL 0)
      message(FATAL_ERROR "openssl could not make the update tests' key")
    endif()
  endif()
  file(READ ${ORVN_UPDATE_TEST_DIR}/key.pub.der der HEX)
  string(LENGTH "${der}" der_len)
  math(EXPR key_at "${der_len} - 64")
  string(SUBSTRING "${der}" ${key_at} 64 ORVN_UPDATE_TEST_KEY)
  foreach(version 1.0.0 1.0.1)
    set(info ${ORVN_UPDATE_TEST_DIR}/build_info_${version}.cc)
    orvn_build_info(${info} ${version} ${ORVN_UPDATE_TEST_KEY})
    add_executable(orvane-update-${version} ${info} ${ORVN_EXE_RESOURCES})
    target_include_directories(orvane-update-${version} PRIVATE src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(orvane-update-${version} PRIVATE orvane_app)
    add_dependencies(orvane-update-${version} orvane_icons)
    if(WIN32)
      target_link_options(orvane-update-${version} PRIVATE -mwindows)
    endif()
  endforeach()
endif()
