# The Debian package korvendil_1.8.0_amd64.deb, made by CPack from the install
# rules (the program, data/ and the Debian documents), for a Release build
# stamped KV_PACKAGE_KIND=deb: scripts/package.sh builds it into build-package/.
# Its dependencies are computed by dpkg-shlibdeps from the libraries the
# program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvendil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halbrecontier")
set(CPACK_PACKAGE_CONTACT "KORVENDIL <paquets@korvendil.fr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for independent games")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KORVENDIL <paquets@korvendil.fr>")
# Not "games": that section is for games themselves, whose programs Debian puts
# in /usr/games; the launcher is a desktop program that installs and starts them.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvendil.fr/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening a folder, a news link or a creator's page goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; CPack puts the summary above it as the synopsis and
# indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "KORVENDIL shows the catalogue of independent games that its service
publishes, downloads a game's release, proves it against a signed manifest
and installs it into the player's library. It keeps the games updated,
verifies, repairs, uninstalls and starts them, and follows play sessions.

Around the games it offers news, ratings and reviews, feedback, creators'
pages and a players' lounge. Its interface is one page in a WebKitGTK
window, in French and English, driven by mouse, keyboard and gamepad.")

include(CPack)
