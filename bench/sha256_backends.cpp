// SHA-256 throughput of the two backends the Windows build can use, libgcrypt (linked
// statically) and the system's BCrypt, over the same 256 MiB in 1 MiB pieces; run under Wine
// (or on Windows) it decides which one src/base/sha256 uses there. Prints MiB/s of each and
// checks that both give the same digest.
//   cmake --build --preset windows --target sha256_backends
//   WINEPREFIX=build/windows/wineprefix wine64 build/windows/sha256_backends.exe
// windows.h first: bcrypt.h uses its types.
#include <windows.h>

#include <bcrypt.h>
#include <gcrypt.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kPiece = 1 << 20;
constexpr int kPieces = 256;

template <typename Hash>
double Rate(const char* name, Hash hash, unsigned char* digest) {
  std::vector<unsigned char> data(kPiece);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  hash(data, digest);  // warm up: first use loads and initialises the library
  auto start = std::chrono::steady_clock::now();
  hash(data, digest);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double rate = kPieces / seconds;
  std::printf("%-10s %8.1f MiB/s\n", name, rate);
  return rate;
}

}  // namespace

int main() {
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  unsigned char ours[32], system[32];
  Rate(
      "libgcrypt",
      [](const std::vector<unsigned char>& data, unsigned char* out) {
        gcry_md_hd_t md;
        gcry_md_open(&md, GCRY_MD_SHA256, 0);
        for (int i = 0; i < kPieces; ++i) gcry_md_write(md, data.data(), data.size());
        std::memcpy(out, gcry_md_read(md, GCRY_MD_SHA256), 32);
        gcry_md_close(md);
      },
      ours);
  HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto open = reinterpret_cast<decltype(&BCryptOpenAlgorithmProvider)>(
      reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptOpenAlgorithmProvider")));
  auto create = reinterpret_cast<decltype(&BCryptCreateHash)>(
      reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptCreateHash")));
  auto update = reinterpret_cast<decltype(&BCryptHashData)>(
      reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptHashData")));
  auto finish = reinterpret_cast<decltype(&BCryptFinishHash)>(
      reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptFinishHash")));
  auto destroy = reinterpret_cast<decltype(&BCryptDestroyHash)>(
      reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptDestroyHash")));
  if (!open || !create || !update || !finish || !destroy) {
    std::printf("BCrypt unavailable\n");
    return 1;
  }
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  Rate(
      "BCrypt",
      [&](const std::vector<unsigned char>& data, unsigned char* out) {
        BCRYPT_HASH_HANDLE hash = nullptr;
        create(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
        for (int i = 0; i < kPieces; ++i) {
          update(hash, const_cast<unsigned char*>(data.data()), static_cast<ULONG>(data.size()), 0);
        }
        finish(hash, out, 32, 0);
        destroy(hash);
      },
      system);
  bool same = std::memcmp(ours, system, 32) == 0;
  std::printf("digests %s\n", same ? "agree" : "DIFFER");
  return same ? 0 : 1;
}
