# SPDX-License-Identifier: BSD-3-Clause
# The Debian packages, made by `cpack -G DEB` in a build configured for the
# prefix /usr (scripts/package-deb configures, builds and packs):
#   tandrel-host        the program, its manual page and bash completion, and
#                       the module in the project's private directory
#                       /usr/lib/<triplet>/tandrel/, where the program looks
#                       for it; the licences (and the bundled libraries'
#                       notices) in /usr/share/doc/tandrel/.
#   tandrel-plugin-dev  the SDK: the header, tandrel-plugin.pc, the CMake
#                       package and the host examples. It depends on the
#                       tandrel-host of its version, which brings the module
#                       that the .pc file's plugin variable and the CMake
#                       package's TandrelPlugIn_MODULE name.
# The components are those of the install rules (host, sdk); the
# dependencies on shared libraries are dpkg-shlibdeps's, from what each file
# links.
#
# Which libvorbis: the packages hold the module of the build they are made
# from. The default build, which scripts/package-deb makes, bundles libogg
# and libvorbis statically into the module: the packages then carry them
# (built from Debian's own source packages of the versions installed, which
# the codec identity gate holds byte for byte against Debian's shared
# library) and need no libvorbis0a or libvorbisenc2 for the module. The
# reason is the host application the module lives in: only the bundled
# libraries allocate through the module, so that running out of memory
# fails one stream instead of crashing the host; and they are faster. The
# cost is that a security update of libvorbis reaches the module with the
# next build of the package, not with the update of libvorbis0a; the
# description names the versions carried. `scripts/package-deb
# -DTANDREL_SYSTEM_VORBIS=ON` makes packages whose module links the system's
# shared libraries instead, and depends on them.
set(TANDREL_PACKAGE_CONTACT "The Tandrel team <tandrel@example.invalid>" CACHE STRING
    "Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME tandrel)
set(CPACK_PACKAGE_VENDOR "The Tandrel team")
set(CPACK_PACKAGE_CONTACT "${TANDREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL host sdk)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_HOST_PACKAGE_NAME tandrel-host)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_HOST_DESCRIPTION
    "encodes audio files to Ogg Vorbis with the Tandrel plug-in
tandrel-host reads WAV, AIFF, FLAC, Ogg, MP3 and every other format that
libsndfile reads, and writes tagged Ogg Vorbis files at one of five presets
through the Tandrel encoder plug-in, one file or many at once. The plug-in
module is in ${CMAKE_INSTALL_PREFIX}/${TANDREL_MODULE_INSTALL_DIR}/; it encodes with
${TANDREL_MODULE_CODECS_TEXT}.")

set(CPACK_DEBIAN_SDK_PACKAGE_NAME tandrel-plugin-dev)
set(CPACK_DEBIAN_SDK_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SDK_PACKAGE_DEPENDS "tandrel-host (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_SDK_DESCRIPTION
    "host contract of the Tandrel Ogg Vorbis encoder plug-in
The header TandrelPlugIn.h, the pkg-config file tandrel-plugin.pc and the
CMake package TandrelPlugIn, with which an audio application builds a host
that loads the Tandrel plug-in at run time, and the example hosts in
/usr/share/doc/tandrel/examples/. The module itself comes with tandrel-host.")

include(CPack)
