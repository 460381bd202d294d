# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in a build directory makes quintaro_<version>_amd64.deb of
# what `cmake --install` puts in place, under /usr, with its dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quintaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quintaro authors")
set(CPACK_PACKAGE_CONTACT "The Quintaro authors <authors@quintaro.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://quintaro.example.org)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "resize every photo of a folder in one run")
# The summary above is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quintaro (Fjolmar in Swedish) resizes every photo of one folder (JPEG,
HEIC, HEIF, AVIF, WebP, PNG, TIFF or BMP) to one size for the longer side,
with a Lanczos-3 filter, and writes the results into another folder, or
over the originals. A photo is never lost:
each result replaces its destination only when complete.
.
The package holds the desktop program (quintaro, in English and Swedish) and
quintaro-batch, which does the same job from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own translations make the toolkit's buttons and dialogs Swedish too.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
