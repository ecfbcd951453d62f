/*
 * Checks manifest validation by starting from a valid game or launcher manifest and applying one
 * table entry's change to a copy. Check runs the validator on that copy and compares the exact
 * error text, so both the rule that fails and the file it names are pinned. ValidateLauncher
 * applies the general rules of Validate first and then its own, narrower ones. The message depends
 * on which rule is reached first, so a new case should leave the rest of its manifest valid.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/sha256.h"
#include "release/manifest.h"

namespace talmora::release {
namespace {

const std::string kDigest = Sha256Hex("content");

// The size 0 of data/a.pak is allowed in a game manifest, and it leaves the whole size limit free
// for Talmora.exe in the size cases.
Manifest GameManifest() {
  Manifest m;
  m.Environment = "qa";
  m.Schema = 1;
  m.Version = "1.2.0";
  m.Platform = "windows-amd64";
  m.Archive = "game/qa/talmora-1.2.0.zip";
  m.Entry = "Talmora.exe";
  m.Files = {{"Talmora.exe", {10, kDigest}}, {"data/a.pak", {0, kDigest}}};
  return m;
}

Manifest LauncherManifest() {
  Manifest m;
  m.Sequence = 8;
  m.Schema = 1;
  m.Version = "0.2.8";
  m.Platform = "linux-amd64";
  m.Archive = "launcher/0.2.8.zip";
  m.Entry = "talmora-launcher-ui";
  m.Files = {{"talmora-launcher-ui", {1, kDigest}}, {"UI-NOTICES.txt", {1, kDigest}}};
  return m;
}

struct Case {
  const char* what;
  std::function<void(Manifest&)> change;
  std::string message;  // empty: valid
};

void Check(const Manifest& base, const Case& c, bool launcher) {
  Manifest m = base;
  c.change(m);
  // Taken after the change, so the comparison below sees only what validation itself did.
  Manifest before = m;
  auto result = launcher ? m.ValidateLauncher() : m.Validate();
  EXPECT_EQ(m, before) << "validation must not change the manifest";
  if (c.message.empty()) {
    EXPECT_TRUE(result) << c.what << ": " << result.error().message();
  } else {
    // A fatal failure returns from Check alone, so the loop in the calling test goes on with the
    // next case; it also keeps error() from being read on a success.
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
  }
}

std::map<std::string, File> ManyFiles(int count) {
  std::map<std::string, File> files;
  for (int i = 0; i < count; ++i) files[fmt::format("f{}", i)] = {1, kDigest};
  return files;
}

TEST(ManifestValidate, Table) {
  const std::string bad_file = "invalid package file ";
  const std::string schema = "unsupported manifest schema, version or platform";
  const std::string paths = "invalid package paths or file count";
  Case cases[] = {
      {"valid", [](Manifest&) {}, ""},
      {"empty environment", [](Manifest& m) { m.Environment = ""; }, ""},
      {"environment PROD", [](Manifest& m) { m.Environment = "PROD"; },
       R"(invalid environment "PROD": choose prod, qa or dev)"},
      {"schema 2", [](Manifest& m) { m.Schema = 2; }, schema},
      {"schema 0", [](Manifest& m) { m.Schema = 0; }, schema},
      {"platform arm", [](Manifest& m) { m.Platform = "windows-arm64"; }, schema},
      {"platform case", [](Manifest& m) { m.Platform = "Windows-amd64"; }, schema},
      {"linux platform", [](Manifest& m) { m.Platform = "linux-amd64"; }, ""},
      {"version 65", [](Manifest& m) { m.Version = std::string(65, '1'); }, schema},
      {"version 64", [](Manifest& m) { m.Version = std::string(64, '1'); }, ""},
      {"version -1", [](Manifest& m) { m.Version = "-1"; }, schema},
      {"version empty", [](Manifest& m) { m.Version = ""; }, schema},
      {"archive unsafe", [](Manifest& m) { m.Archive = "../x.zip"; }, paths},
      {"entry unsafe", [](Manifest& m) { m.Entry = "/Talmora.exe"; }, paths},
      {"no files", [](Manifest& m) { m.Files.clear(); }, paths},
      {"10001 files",
       [](Manifest& m) {
         m.Files = ManyFiles(10001);
         m.Entry = "f0";
       },
       paths},
      {"10000 files",
       [](Manifest& m) {
         m.Files = ManyFiles(10000);
         // The new map has no Talmora.exe, so without this line the case would fail on its entry
         // instead of passing at the limit.
         m.Entry = "f0";
       },
       ""},
      {"entry case", [](Manifest& m) { m.Entry = "talmora.exe"; },
       "entry point is not in the package"},
      {"exactly 16 GiB", [](Manifest& m) { m.Files["Talmora.exe"].Size = kMaxTotalSize; }, ""},
      {"16 GiB plus one",
       [](Manifest& m) {
         // Files are visited in byte order, T (0x54) before d (0x64): Talmora.exe fills the limit
         // exactly and the single byte of data/a.pak goes over it, so that file is named.
         m.Files["Talmora.exe"].Size = kMaxTotalSize;
         m.Files["data/a.pak"].Size = 1;
       },
       bad_file + "\"data/a.pak\""},
      {"huge sizes do not wrap around",
       [](Manifest& m) {
         // The sum of these two would overflow int64_t. The error names Talmora.exe, the first
         // file, so its size is refused before the second is added.
         m.Files["Talmora.exe"].Size = INT64_MAX;
         m.Files["data/a.pak"].Size = INT64_MAX;
       },
       bad_file + "\"Talmora.exe\""},
      {"negative size", [](Manifest& m) { m.Files["data/a.pak"].Size = -1; },
       bad_file + "\"data/a.pak\""},
      {"63 digits", [](Manifest& m) { m.Files["data/a.pak"].SHA256.pop_back(); },
       bad_file + "\"data/a.pak\""},
      {"65 digits", [](Manifest& m) { m.Files["data/a.pak"].SHA256 += "0"; },
       bad_file + "\"data/a.pak\""},
      {"non-hex digit", [](Manifest& m) { m.Files["data/a.pak"].SHA256[5] = 'g'; },
       bad_file + "\"data/a.pak\""},
      {"upper-case digest",
       [](Manifest& m) {
         // Hex digits count in either case; toupper leaves 0 to 9 as they are.
         for (char& c : m.Files["data/a.pak"].SHA256) c = static_cast<char>(std::toupper(c));
       },
       ""},
      {"unsafe file path",
       [](Manifest& m) {
         m.Files["a/../b"] = {1, kDigest};
       },
       bad_file + "\"a/../b\""},
      {"case twins",
       [](Manifest& m) {
         // Paths that differ only in letter case are duplicates. README.TXT sorts first, as E
         // (0x45) comes before e (0x65), so the error names the second one met, Readme.txt.
         m.Files["Readme.txt"] = {1, kDigest};
         m.Files["README.TXT"] = {1, kDigest};
       },
       bad_file + "\"Readme.txt\""},
      {"file is also a directory",
       [](Manifest& m) {
         m.Files["lib"] = {1, kDigest};
         m.Files["LIB/a.dll"] = {1, kDigest};
       },
       "file/directory collision: lib"},
      {"deep collision",
       [](Manifest& m) {
         m.Files["Data"] = {1, kDigest};
         m.Files["data/x/y/z"] = {1, kDigest};
         // With data/a.pak gone, only data/x/y/z lies under Data, so the collision is found only
         // if the ancestors are checked beyond the nearest one: data/x/y, data/x, then data. The
         // message gives the path in lower case, as it does for lib and LIB above.
         m.Files.erase("data/a.pak");
       },
       "file/directory collision: data"},
  };
  for (const auto& c : cases) Check(GameManifest(), c, false);
}

// The messages show the order of the checks: the general rules, then identity with environment,
// sequence, file count and entry, then the two files by name.
TEST(ManifestValidate, LauncherIdentity) {
  const std::string identity = "invalid launcher identity or payload";
  Case cases[] = {
      {"valid", [](Manifest&) {}, ""},
      {"windows entry",
       [](Manifest& m) {
         m.Platform = "windows-amd64";
         m.Entry = "talmora-launcher-ui.exe";
         m.Files = {{"talmora-launcher-ui.exe", {1, kDigest}}, {"UI-NOTICES.txt", {1, kDigest}}};
       },
       ""},
      {"base validation first", [](Manifest& m) { m.Schema = 2; },
       "unsupported manifest schema, version or platform"},
      {"environment prod", [](Manifest& m) { m.Environment = "prod"; }, identity},
      {"no sequence", [](Manifest& m) { m.Sequence = 0; }, identity},
      {"third file",
       [](Manifest& m) {
         m.Files["extra.dll"] = {1, kDigest};
       },
       identity},
      {"wrong entry for platform",
       [](Manifest& m) {
         m.Files = {{"talmora-launcher-ui.exe", {1, kDigest}}, {"UI-NOTICES.txt", {1, kDigest}}};
         // The package is consistent in itself, so the general rules pass; only the platform,
         // still linux-amd64, makes the .exe name wrong.
         m.Entry = "talmora-launcher-ui.exe";
       },
       identity},
      {"notices missing",
       [](Manifest& m) {
         m.Files.erase("UI-NOTICES.txt");
         // README keeps the count at two, so the identity check passes and the missing file is
         // reported by name.
         m.Files["README"] = {1, kDigest};
       },
       "invalid launcher file UI-NOTICES.txt"},
      {"empty notices", [](Manifest& m) { m.Files["UI-NOTICES.txt"].Size = 0; },
       "invalid launcher file UI-NOTICES.txt"},
      {"entry over 256 MiB",
       [](Manifest& m) { m.Files["talmora-launcher-ui"].Size = kMaxLauncherFileSize + 1; },
       "invalid launcher file talmora-launcher-ui"},
      {"entry exactly 256 MiB",
       [](Manifest& m) { m.Files["talmora-launcher-ui"].Size = kMaxLauncherFileSize; }, ""},
  };
  for (const auto& c : cases) Check(LauncherManifest(), c, true);
}

TEST(LauncherEntry, PerPlatform) {
  EXPECT_EQ(LauncherEntry("windows-amd64"), "talmora-launcher-ui.exe");
  EXPECT_EQ(LauncherEntry("linux-amd64"), "talmora-launcher-ui");
  // An unknown platform is not refused here but gets the plain name; Validate is what turns such
  // platforms away.
  EXPECT_EQ(LauncherEntry("anything"), "talmora-launcher-ui");
}

}  // namespace
}  // namespace talmora::release
