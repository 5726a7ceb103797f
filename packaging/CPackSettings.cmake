# What CPack makes of the installed tree: a Debian package from the Linux build, the zip that
# players unpack from the Windows build. Included from the top CMakeLists.txt before
# include(CPack); the version is project()'s, all four numbers of it.
set(CPACK_PACKAGE_NAME VantoConfig)
set(CPACK_PACKAGE_VENDOR "VantoConfig developers")
set(CPACK_PACKAGE_CONTACT "${VANTO_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "settings program of the game TALVERIN")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  # The zip holds the program and its README at the top, nothing else of the install rules.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME VantoConfig-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL player_zip)
  # Linked with -s already: the zip holds the very bytes the tests ran.
  set(CPACK_STRIP_FILES OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME vantoconfig)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTO_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Loaded at run time, out of shlibdeps' sight: Qt's X11 and Wayland platform plugins, Qt's own
  # translations, and the Japanese Gothic face the dialogs are drawn in. The Vulkan loader is
  # opened at run time as well; without it (or a driver) the program finds no adapter and says
  # so by its exit status.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, qt6-translations-l10n, \
fonts-ipafont-gothic | fonts-vlgothic | fonts-noto-cjk")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libvulkan1, mesa-vulkan-drivers | vulkan-icd")
  # CPack puts the summary above this.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "VantoConfig lists the machine's display adapters, reads the game's
VantoConfig.xml from the folder it is started in, and shows one dialog
preset from that file: the display adapter, the back-buffer format and
whether movie textures use YUV. OK writes the three choices back and keeps
everything else in the file; the file is replaced in one step and never
torn.

The menu entry \"TALVERIN Config\" asks for the game's folder on its
first start (offering those found in the Steam libraries, ~/Games and
the Lutris, Heroic and Bottles folders) and then starts the program
there; VantoConfig-launcher GAME_FOLDER adds a menu entry of its own for
one game's folder.")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/linux/DebStaging.cmake)
  set(CPACK_VANTO_OBJCOPY ${CMAKE_OBJCOPY})  # only CPACK_ variables reach CPack
endif()
