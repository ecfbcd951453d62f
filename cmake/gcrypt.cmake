# libgcrypt and libgpg-error as the imported target Gcrypt::Gcrypt; static where the build links
# statically (Windows), so that no DLL of theirs is looked for beside the programs.
find_path(GCRYPT_INCLUDE_DIR gcrypt.h REQUIRED)
find_library(GCRYPT_LIBRARY NAMES libgcrypt.a gcrypt REQUIRED)
find_library(GPG_ERROR_LIBRARY NAMES libgpg-error.a gpg-error REQUIRED)
add_library(Gcrypt::Gcrypt INTERFACE IMPORTED)
target_include_directories(Gcrypt::Gcrypt SYSTEM INTERFACE ${GCRYPT_INCLUDE_DIR})
target_link_libraries(Gcrypt::Gcrypt INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY})
if(WIN32)
  # libgpg-error's sockets and libgcrypt's entropy gathering, both system libraries.
  target_link_libraries(Gcrypt::Gcrypt INTERFACE ws2_32 advapi32)
endif()
