# The Debian package: cpack -G DEB in a configured build folder (see
# scripts/package.sh) gives zephra-ondara_<version>_amd64.deb. Its runtime
# dependencies come from the shared libraries the installed files actually
# link (dpkg-shlibdeps), so no build-only package is ever declared.
if(WIN32)
  return()
endif()

# cpack installs what is built; it must never start a build of everything
# (the package test runs inside ctest, beside other builds).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zephra-ondara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zephra Ondara")
set(CPACK_PACKAGE_CONTACT "Zephra Ondara <suporte@zephraondara.com.br>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Conexão automática de Codex, Claude Code CLI e Claude Desktop ao gateway Zephra Ondara")
set(CPACK_PACKAGE_DESCRIPTION
    "Valida a chave de acesso, reescreve a configuração da ferramenta sem perder nada do que já estava nela \
(com cópia de segurança e gravação atômica), mostra o estado de cada ferramenta e devolve cada uma à conta \
original. Inclui o modo de demonstração (--demo) com um simulador do gateway.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zephra-ondara_2.4.5_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl, OpenSSL and ICU are loaded when first needed (gateway/curl_api.h,
# platform/openssl_api.h, core/icu_api.h), so dpkg-shlibdeps cannot see them:
# declared by hand. libcurl: the OpenSSL build, whose SSL_CTX the trust setup
# extends (CURLOPT_PROTOCOLS_STR needs 7.85). ICU: the major version the
# program was compiled against (its functions carry that number).
string(REGEX MATCH "^[0-9]+" ZEPHRA_ICU_MAJOR "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libssl3, libicu${ZEPHRA_ICU_MAJOR}")
# The icon cache and the desktop database are refreshed by their own dpkg
# triggers. (cpack adds an ldconfig call of its own because the window module
# lies under /usr/lib; it is harmless.)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zephraondara.com.br/")
include(CPack)
