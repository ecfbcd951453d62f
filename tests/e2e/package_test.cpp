// The package people install: built twice to the same bytes, installed for one user, and the
// real launcher started headless through the real bootstrap against a signed repository.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "e2e/launcher_install_fixture.h"
#include "selfupdate/launcher_candidates.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

using Package = LauncherInstall;

// Each stage works on what the previous one left: the tarball just packed is unpacked, the
// install.sh in it fills a private data folder, and the bootstrap installed there does the check.
// Most steps use ASSERT, because a later step would tell nothing after an earlier failure.
TEST_F(Package, ReproducibleInstallableAndStartsTheLauncherThroughBootstrap) {
  Publish("prod", "1.0.0", "level one");
  const std::string config = dir_ / "launcher.json";
  testing::WriteFile(config, R"({"metadata_url":")" + server_->url() + R"(/metadata",)" +
                                 R"("targets_url":")" + server_->url() + R"(/targets",)" +
                                 R"("trusted_root":"root.json","allow_local_http":true,)" +
                                 R"("install_dir":")" + (dir_ / "game") + R"("})");
  std::vector<std::string> tarballs;
  // Two output folders keep the second run from reusing the first one's result, and a package that
  // recorded its output path would differ in the byte comparison below.
  for (const char* out : {"out1", "out2"}) {
    auto packed = testing::RunProcess(TALMORA_SOURCE_DIR "/scripts/package",
                                      {"--config", config, "--root", repo_.trusted_root(),
                                       "--build-dir", TALMORA_BUILD_DIR, dir_ / out});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    // The script prints the tarball's path and a newline, and the last character is cut off to get
    // the bare path. On empty output size() - 1 wraps to the largest value and substr gives an
    // empty string, which the name checks below reject.
    tarballs.push_back(packed.out.substr(0, packed.out.size() - 1));
  }
  EXPECT_TRUE(fs::path(tarballs[0]).filename().string().starts_with("talmora-launcher-"));
  EXPECT_TRUE(tarballs[0].ends_with("-linux-amd64.tar.gz"));
  EXPECT_EQ(platform::ReadFile(tarballs[0]).value(), platform::ReadFile(tarballs[1]).value());

  fs::create_directories(dir_ / "unpacked");
  ASSERT_EQ(
      testing::RunProcess("/bin/tar", {"-xzf", tarballs[0], "-C", dir_ / "unpacked"}).exit_code, 0);
  // These folders stand in for the real user's data and cache. The same options go to the install,
  // the check and the uninstall, so that all three look in the same places.
  testing::ProcessOptions user;
  user.set_env["XDG_DATA_HOME"] = dir_ / "data";
  user.set_env["XDG_CACHE_HOME"] = dir_ / "cache";
  auto installed = testing::RunProcess(dir_ / "unpacked/talmora-launcher/install.sh", {}, user);
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const std::string home = dir_ / "data/talmora-launcher";
  const std::string desktop =
      platform::ReadFile(dir_ / "data/applications/talmora-launcher.desktop").value();
  // The raw path is searched for between quotes, without undoing any escapes, so this holds just
  // as long as the temporary path has no character that a desktop entry must escape.
  EXPECT_NE(desktop.find("Exec=\"" + home + "/bootstrap\""), std::string::npos) << desktop;

  // Without either display variable a window cannot open, so the check has to do its work and
  // print its result headless. The setting stays in force for the purge below.
  user.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  auto checked = testing::RunProcess(home + "/bootstrap", {"-action", "check"}, user);
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(checked.out,
            "Checking signed release metadata...\nAvailable: 1.0.0 (" + kPlatform + ")\n");
  EXPECT_TRUE(fs::exists(home + "/.launcher/boot.lock"));

  // The package knows the configured game folder: a purge empties it of the launcher's files.
  ASSERT_TRUE(fs::exists(dir_ / "game/launcher.log"));
  // This is the copy of install.sh inside the home, so the script removes the very folder it was
  // started from. The game folder lies outside XDG_DATA_HOME and can be found through the
  // configured install_dir alone.
  auto purged = testing::RunProcess(home + "/install.sh", {"--uninstall", "--purge"}, user);
  EXPECT_EQ(purged.exit_code, 0) << purged.err;
  EXPECT_NE(purged.out.find("removed the game data in " + (dir_ / "game")), std::string::npos)
      << purged.out;
  EXPECT_FALSE(fs::exists(dir_ / "game"));
  EXPECT_FALSE(fs::exists(home));
}

// The three members cover a bare name, a "./" path under a key in other letter case, and a "~"
// path. The last counts as relative too: a shell expands "~", but JSON text reaches the script as
// it stands.
TEST_F(Package, ARelativeGameFolderIsRefused) {
  for (const std::string member : {R"("install_dir":"game")", R"("Install_Dir":"./game")",
                                   R"("install_dir":"~/Games/Talmora")"}) {
    SCOPED_TRACE(member);
    const std::string config = dir_ / "launcher.json";
    // The member is spliced in as the last one of the object, so the text before it ends in a
    // comma and the member itself has none.
    testing::WriteFile(config, R"({"metadata_url":"https://updates.example/metadata",)"
                               R"("targets_url":"https://updates.example/targets",)"
                               R"("trusted_root":"root.json",)" +
                                   member + "}");
    auto packed = testing::RunProcess(TALMORA_SOURCE_DIR "/scripts/package",
                                      {"--config", config, "--root", repo_.trusted_root(),
                                       "--build-dir", TALMORA_BUILD_DIR, dir_ / "out"});
    EXPECT_EQ(packed.exit_code, 1);
    EXPECT_NE(packed.err.find("is relative"), std::string::npos) << packed.err;
    EXPECT_NE(packed.err.find("give an absolute path, or leave it empty for the per-user default"),
              std::string::npos)
        << packed.err;
    // The refusal comes before the output folder is made. All three rounds name the same folder,
    // so one left by an earlier round would show up here as well.
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
}

// One package for the install tests below: installing needs no repository.
class PackageInstall : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one tarball and each unpacks
  // its own copy. If packing fails, ASSERT returns from here before tarball_ is set, and it stays
  // empty.
  static void SetUpTestSuite() {
    package_dir_ = new testing::TempDir();
    const std::string config = *package_dir_ / "launcher.json";
    testing::WriteFile(config, R"({"metadata_url":"https://updates.example/metadata",)"
                               R"("targets_url":"https://updates.example/targets",)"
                               R"("trusted_root":"root.json"})");
    // An empty object is enough for a root, because the tests on this fixture start the launcher
    // with -version alone and read no release metadata.
    testing::WriteFile(*package_dir_ / "root.json", "{}");
    auto packed = testing::RunProcess(TALMORA_SOURCE_DIR "/scripts/package",
                                      {"--config", config, "--root", *package_dir_ / "root.json",
                                       "--build-dir", TALMORA_BUILD_DIR, *package_dir_ / "out"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    tarball_ = packed.out.substr(0, packed.out.size() - 1);
  }
  // The tarball lies inside this folder, so the folder has to outlive every test of the suite.
  // That is why it is held by a static pointer and not by the per-test fixture object.
  static void TearDownTestSuite() { delete package_dir_; }

  // The package unpacked into `where`; gives the folder install.sh is in.
  std::string Unpack(const std::string& where) {
    // tar does not create the folder given to -C, so it must exist first.
    fs::create_directories(where);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a string does not allow.
    EXPECT_EQ(testing::RunProcess("/bin/tar", {"-xzf", tarball_, "-C", where}).exit_code, 0);
    return where + "/talmora-launcher";
  }
  // install.sh run as the user with `data` as XDG_DATA_HOME, under `umask`.
  testing::ProcessResult Install(const std::string& package, const std::string& data,
                                 const std::string& umask = "022") {
    testing::ProcessOptions user;
    user.set_env["XDG_DATA_HOME"] = data;
    // HOME points into the test's folder too, so that a fallback to the default under HOME cannot
    // reach the real user's files.
    user.set_env["HOME"] = dir_ / "user";
    // The umask has to be set in the process that becomes install.sh, hence the shell. The
    // script's path arrives as $0 and the data folder through the environment, so odd characters
    // in them are never parsed as shell text. exec makes the exit code the script's own.
    return testing::RunProcess(
        "/bin/sh", {"-c", "umask " + umask + " && exec \"$0\"", package + "/install.sh"}, user);
  }
  // The path of the program is all that tells the launcher which installation is meant: no data
  // folder is passed on. The display variables are removed so that no run can open a window.
  testing::ProcessResult Bootstrap(const std::string& home, const std::vector<std::string>& args) {
    testing::ProcessOptions headless;
    headless.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    return testing::RunProcess(home + "/bootstrap", args, headless);
  }
  // A Desktop Entry value as a reader of the entry sees it: the string escapes, then for Exec
  // the one quoted argument with its backslash escapes and doubled %.
  static std::string Unescape(const std::string& value) {
    // Both characters of an escape are consumed together, so an escaped backslash cannot start
    // another escape: the three characters \\s give \s, not a backslash and a space. An unknown
    // escape gives its second character, and a lone backslash at the end is kept.
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '\\' || i + 1 == value.size()) {
        out += value[i];
        continue;
      }
      const char next = value[++i];
      out += next == 's'   ? ' '
             : next == 'n' ? '\n'
             : next == 't' ? '\t'
             : next == 'r' ? '\r'
                           : next;
    }
    return out;
  }
  // The order matters, since the string escapes were applied last when the entry was written. A
  // folder back\slash stands in the file with four backslashes: Unescape leaves two, and the loop
  // here leaves one. In the same way pct%%s becomes pct%s.
  static std::string ExecArgument(const std::string& value) {
    std::string text = Unescape(value), out;
    // The length is tested first, because front() and back() need a non-empty string and a single
    // quote character would otherwise pass as both ends. The text returned is no absolute path, so
    // the comparison fails and shows why.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return "<not quoted>";
    text = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
        out += text[++i];
      } else {
        out += text[i];
      }
    }
    return out;
  }
  // Gives the value of the first line that starts with the key and "=", whatever group it is in.
  // The "=" belongs to the match, so "Exec" does not find a longer key that begins with it. For
  // "Exec=ab" at 0 the line ends at 7, and 7 - 0 - 4 - 1 leaves the 2 characters of the value.
  static std::string Key(const std::string& entry, const std::string& key) {
    for (size_t at = 0; at < entry.size();) {
      size_t end = entry.find('\n', at);
      // The last line may lack its newline. It then ends at the end of the text, and at = end + 1
      // stops the loop.
      if (end == std::string::npos) end = entry.size();
      if (entry.compare(at, key.size() + 1, key + "=") == 0) {
        return entry.substr(at + key.size() + 1, end - at - key.size() - 1);
      }
      at = end + 1;
    }
    return "<missing>";
  }

  static testing::TempDir* package_dir_;
  static std::string tarball_;
  // GoogleTest builds a new fixture object for each test, so every test starts with a folder of
  // its own and sees no installation made by another.
  testing::TempDir dir_;
};
testing::TempDir* PackageInstall::package_dir_ = nullptr;
std::string PackageInstall::tarball_;

TEST_F(PackageInstall, TheMenuEntryIsValidAndStartsThisHomeWhateverTheFolderIsCalled) {
  const std::string package = Unpack(dir_ / "unpacked");
  // Inside a quoted Exec argument the quote, backtick, dollar sign and backslash need a backslash,
  // and a percent sign has to be doubled or it starts a field code. The other names hold
  // characters that a shell or a text replacement could treat as special.
  for (const std::string name : {"plain", "a&b|c", "back\\slash", "q\"uote", "pct%s", "$HOME",
                                 "tick`x", "sp ace;#~*?()<>'"}) {
    SCOPED_TRACE(name);
    const std::string data = dir_ / ("data/" + name);
    auto installed = Install(package, data);
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    const std::string entry = data + "/applications/talmora-launcher.desktop";
    // An independent reader of the format checks the entry, so a mistake shared by the installer
    // and the decoding helpers above would not pass unnoticed as long as it breaks the format.
    auto valid = testing::RunProcess("/usr/bin/desktop-file-validate", {entry});
    EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
    const std::string text = platform::ReadFile(entry).value_or("");
    EXPECT_EQ(ExecArgument(Key(text, "Exec")), data + "/talmora-launcher/bootstrap") << text;
    // Path is an ordinary string value without the quoting of Exec, so the string escapes alone
    // are undone.
    EXPECT_EQ(Unescape(Key(text, "Path")), data + "/talmora-launcher") << text;
    EXPECT_TRUE(fs::is_regular_file(data + "/talmora-launcher/bootstrap"));
  }

  // No Desktop Entry holds a control character: such a folder is refused before anything is
  // written.
  for (const std::string name : {"line\nbreak", "tab\tx", "carriage\rreturn", "esc\x1b"}) {
    // PrintToString shows the control character as an escape, which keeps the trace readable on
    // one line.
    SCOPED_TRACE(::testing::PrintToString(name));
    const std::string data = dir_ / ("data/" + name);
    auto refused = Install(package, data);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("control character"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(data));
  }

  // A relative XDG_DATA_HOME is ignored: the default under HOME is used, with absolute paths.
  fs::create_directories(dir_ / "cwd");
  testing::ProcessOptions relative;
  relative.set_env["XDG_DATA_HOME"] = "relative/data";
  relative.set_env["HOME"] = dir_ / "user";
  // If the relative path were used as given, it would be resolved from here, so dir_/cwd/relative
  // is where a wrong installation would show.
  relative.working_directory = dir_ / "cwd";
  auto installed = testing::RunProcess(package + "/install.sh", {}, relative);
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_FALSE(fs::exists(dir_ / "cwd/relative"));
  const std::string home = dir_ / "user/.local/share/talmora-launcher";
  const std::string text =
      platform::ReadFile(dir_ / "user/.local/share/applications/talmora-launcher.desktop")
          .value_or("");
  EXPECT_EQ(ExecArgument(Key(text, "Exec")), home + "/bootstrap") << text;
  EXPECT_EQ(Key(text, "Path"), home);
}

TEST_F(PackageInstall, TheHomeIsTheUsersAloneWhateverTheUmask) {
  const std::string package = Unpack(dir_ / "unpacked");
  // A umask of 000 takes no permission away, so files made with the usual modes would be open to
  // everyone. The private modes must therefore come from install.sh itself.
  auto installed = Install(package, dir_ / "data", "000");
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const std::string home = dir_ / "data/talmora-launcher";
  EXPECT_EQ(fs::status(home).permissions(), fs::perms::owner_all);
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const auto others = fs::perms::group_all | fs::perms::others_all;
    // symlink_status looks at the entry itself and not at what a link leads to. Just the group and
    // other bits are compared, since the owner's bits rightly differ between programs, data files
    // and folders.
    EXPECT_EQ(entry.symlink_status().permissions() & others, fs::perms::none) << entry.path();
  }
  // Tightening the modes must leave the owner able to run the programs, which this start shows.
  auto version = Bootstrap(home, {"-version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
}

TEST_F(PackageInstall, UnpackedStraightIntoTheDataFolderItInstallsInPlace) {
  const std::string data = dir_ / "data";
  // Unpack gives data/talmora-launcher, which is also the home that install.sh fills. Source and
  // destination are one folder, so clearing the home before copying would destroy the package.
  const std::string package = Unpack(data);
  auto installed = Install(package, data);
  EXPECT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_TRUE(fs::is_regular_file(package + "/app/bundle.json"));
  auto version = Bootstrap(package, {"-version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_TRUE(fs::exists(data + "/applications/talmora-launcher.desktop"));

  // Unpacked inside the installation it would replace: refused, nothing removed.
  const std::string nested = Unpack(data + "/talmora-launcher/app/inner");
  auto refused = Install(nested, data);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("unpack it elsewhere"), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::is_regular_file(nested + "/app/bundle.json"));
}

TEST_F(PackageInstall, AReinstallGivesTheShippedBuildAFreshChanceAndKeepsTheUpdates) {
  const std::string package = Unpack(dir_ / "unpacked");
  const std::string data = dir_ / "data";
  ASSERT_EQ(Install(package, data).exit_code, 0);
  const std::string home = data + "/talmora-launcher";
  const std::string state = home + "/.launcher";
  // The fresh installation starts, so the failure further down can come just from the records
  // planted in between.
  ASSERT_EQ(Bootstrap(home, {"-version"}).exit_code, 0);

  // The shipped build held failed: the supervisor names the reinstall as the way out...
  const auto shipped =
      release::DecodeManifest(platform::ReadFile(home + "/app/bundle.json").value()).value();
  // The key is computed by the launcher's own candidateKey from the shipped manifest, so the
  // planted records name exactly this build. failed.json maps keys to true, while attempt.json is
  // a bare JSON string.
  testing::WriteFile(state + "/failed.json",
                     "{\"" + selfupdate::candidateKey(shipped) + "\":true}");
  testing::WriteFile(state + "/attempt.json", "\"" + selfupdate::candidateKey(shipped) + "\"");
  // This checkpoint has no confirmed build, as its directory is empty and its manifest null. With
  // the shipped build marked as failed, there is nothing for bootstrap to fall back to.
  const std::string checkpoint = R"({"highest":0,"good":{"Directory":"","Manifest":null}})";
  testing::WriteFile(state + "/confirmed.json", checkpoint);
  fs::create_directories(state + "/releases/build-x");
  testing::WriteFile(state + "/releases/build-x/UI-NOTICES.txt", "a staged build");
  auto stuck = Bootstrap(home, {"-version"});
  EXPECT_EQ(stuck.exit_code, 1);
  EXPECT_EQ(stuck.err,
            "no healthy launcher payload; reinstall the launcher (game data is untouched)\n");

  // ...and the reinstall is one: failures forgotten, updates and the checkpoint kept.
  auto reinstalled = Install(package, data);
  ASSERT_EQ(reinstalled.exit_code, 0) << reinstalled.err;
  EXPECT_NE(reinstalled.out.find("kept the launcher's own updates in " + state +
                                 " (staged builds and the last confirmed build)"),
            std::string::npos)
      << reinstalled.out;
  EXPECT_FALSE(fs::exists(state + "/failed.json"));
  EXPECT_FALSE(fs::exists(state + "/attempt.json"));
  // The comparison is of the whole text, so a reinstall that rewrote the checkpoint with equal
  // meaning but other formatting would fail too.
  EXPECT_EQ(platform::ReadFile(state + "/confirmed.json").value_or(""), checkpoint);
  EXPECT_TRUE(fs::exists(state + "/releases/build-x/UI-NOTICES.txt"));
  EXPECT_EQ(Bootstrap(home, {"-version"}).exit_code, 0);

  // A damaged record: named with the way out, and the reinstall recovers from it.
  for (const std::string damage :
       {"garbage", "{\"highest\":1,\"good\":{\"Directory\":\"x\",\"Manifest\":7}}"}) {
    SCOPED_TRACE(damage);
    testing::WriteFile(state + "/confirmed.json", damage);
    auto damaged = Bootstrap(home, {"-version"});
    EXPECT_EQ(damaged.exit_code, 1);
    // The start and the end of the message are checked apart, because the reason in the
    // parentheses between them differs with the kind of damage.
    EXPECT_TRUE(damaged.err.starts_with("damaged launcher record " + state + "/confirmed.json ("))
        << damaged.err;
    EXPECT_TRUE(damaged.err.ends_with(
        "); reinstall the launcher to reset its records (game data is untouched)\n"))
        << damaged.err;
    ASSERT_EQ(Install(package, data).exit_code, 0);
    auto recovered = Bootstrap(home, {"-version"});
    EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
    // The reinstall sets the damaged record aside under this name. Removing it lets the next round
    // start without a leftover of this one.
    fs::remove(state + "/confirmed.json.damaged");
  }
}

TEST_F(PackageInstall, AReinstallRecoversRecordsThatAreFoldersAndDataReachedThroughALink) {
  const std::string package = Unpack(dir_ / "unpacked");
  // The data folder is reached through a link, as a moved ~/.local/share often is: bootstrap
  // names its records by their resolved path.
  fs::create_directories(dir_ / "real-data");
  fs::create_directory_symlink(dir_ / "real-data", dir_ / "data");
  const std::string data = dir_ / "data";
  ASSERT_EQ(Install(package, data).exit_code, 0);
  // state goes by the real folder and home by the link, yet both lead to the same files: what is
  // planted through one is met by the bootstrap started through the other.
  const std::string state = dir_ / "real-data/talmora-launcher/.launcher";
  const std::string home = data + "/talmora-launcher";
  ASSERT_EQ(Bootstrap(home, {"-version"}).exit_code, 0);

  // The folder is not empty, so neither a plain file removal nor rmdir would clear it. The
  // reinstall has to remove the whole tree.
  fs::create_directories(state + "/attempt.json/inside");
  testing::WriteFile(state + "/confirmed.json", "garbage");
  auto stuck = Bootstrap(home, {"-version"});
  ASSERT_EQ(stuck.exit_code, 1);
  EXPECT_NE(stuck.err.find("reinstall the launcher"), std::string::npos) << stuck.err;

  auto reinstalled = Install(package, data);
  ASSERT_EQ(reinstalled.exit_code, 0) << reinstalled.err;
  EXPECT_TRUE(fs::exists(state + "/confirmed.json.damaged"));
  auto recovered = Bootstrap(home, {"-version"});
  EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
}

TEST_F(PackageInstall, UninstallRemovesTheLauncherAndKeepsTheGameUnlessPurged) {
  const std::string data = dir_ / "data";
  const std::string home = data + "/talmora-launcher";
  const std::string entry = data + "/applications/talmora-launcher.desktop";
  // The package's configuration sets no install_dir, so the game folder is the per-user default
  // below XDG_DATA_HOME.
  const std::string game = data + "/Talmora/Game";
  const std::string package = Unpack(dir_ / "unpacked");
  // What the launcher leaves in its game folder, a read-only game file among it, and a file of
  // the user's own that no purge may touch.
  auto make_game_data = [&] {
    fs::create_directories(game + "/releases/build-a/bin");
    testing::WriteFile(game + "/releases/build-a/bin/talmora", "game");
    // Removing a file needs write permission on its folder, which is taken away here. A purge run
    // by an ordinary user must give it back before it can delete the game file.
    fs::permissions(game + "/releases/build-a/bin", fs::perms::owner_read | fs::perms::owner_exec);
    testing::WriteFile(game + "/installed.json", "{}");
    testing::WriteFile(game + "/launcher.log", "log");
  };
  testing::ProcessOptions user;
  user.set_env["XDG_DATA_HOME"] = data;
  const std::string cache = dir_ / "cache";
  user.set_env["XDG_CACHE_HOME"] = cache;

  ASSERT_EQ(Install(package, data).exit_code, 0);
  make_game_data();
  fs::create_directories(cache + "/Talmora/Launcher");
  // Planted by hand, since nothing in this test opens a window that could leave a cached picture.
  testing::WriteFile(cache + "/Talmora/Launcher/frame-a-1200x780.rgba", "frame");
  // From the installed folder itself: install.sh comes along for that.
  auto removed = testing::RunProcess(home + "/install.sh", {"--uninstall"}, user);
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  // The whole output is compared, so the order of the steps is fixed and an unexpected extra line
  // fails the test.
  EXPECT_EQ(removed.out, "removed the menu entry " + entry +
                             "\nremoved the launcher and its own updates from " + home +
                             "\nremoved the launcher's cached pictures from " + cache +
                             "/Talmora/Launcher" + "\nkept the game data in " + game +
                             " (install.sh --uninstall --purge removes it)\n");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(home));
  EXPECT_FALSE(fs::exists(cache + "/Talmora"));
  EXPECT_TRUE(fs::exists(game + "/releases/build-a/bin/talmora"));

  // From the package, with something of the user's in the game folder: the folder may be one of
  // theirs (their home, whose "downloads" is theirs), so nothing in it is touched.
  ASSERT_EQ(Install(package, data).exit_code, 0);
  testing::WriteFile(game + "/my notes.txt", "mine");
  auto purged = testing::RunProcess(package + "/install.sh", {"--uninstall", "--purge"}, user);
  ASSERT_EQ(purged.exit_code, 0) << purged.err;
  EXPECT_NE(purged.out.find("kept the game data in " + game +
                            ": the folder also holds what the launcher did not make: "
                            "\"my notes.txt\"\n"),
            std::string::npos)
      << purged.out;
  EXPECT_EQ(platform::ReadFile(game + "/my notes.txt").value_or(""), "mine");
  EXPECT_TRUE(fs::exists(game + "/releases/build-a/bin/talmora"));
  EXPECT_TRUE(fs::exists(game + "/installed.json"));
  EXPECT_FALSE(fs::exists(home));

  // Nothing else there: the game folder and its "Talmora" parent go; a second uninstall finds
  // no launcher and says so.
  fs::remove(game + "/my notes.txt");
  // Run from the unpacked package, because the copy in the home went with the previous uninstall.
  // A purge works on the game data even when no launcher is installed.
  auto emptied = testing::RunProcess(package + "/install.sh", {"--uninstall", "--purge"}, user);
  ASSERT_EQ(emptied.exit_code, 0) << emptied.err;
  EXPECT_EQ(emptied.out,
            "no launcher installed in " + home + "\nremoved the game data in " + game + "\n");
  EXPECT_FALSE(fs::exists(data + "/Talmora"));

  // --purge is refused without --uninstall, and so is an unknown option. The home is already gone
  // at this point, so finding it again would mean that the script had fallen back to installing.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--purge"}, std::vector<std::string>{"--remove"}}) {
    auto refused = testing::RunProcess(package + "/install.sh", wrong, user);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_FALSE(fs::exists(home)) << "a wrong option installs nothing";
  }
}

// What lies in the home but is not the launcher's own stays as it is, and a state folder that is
// not a folder does not outlive a reinstall.
TEST_F(PackageInstall, AReinstallChangesNothingOutsideTheHomeAndMendsTheStateFolderAndItsRecords) {
  const std::string package = Unpack(dir_ / "unpacked");
  const std::string data = dir_ / "data";
  ASSERT_EQ(Install(package, data).exit_code, 0);
  const std::string home = data + "/talmora-launcher";
  const std::string state = home + "/.launcher";

  // A link the user put in the home, to a folder shared with others.
  const std::string shared = dir_ / "shared-games";
  fs::create_directories(shared);
  const auto shared_mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  // The mode, 0755, is set outright and does not depend on the umask of the test run. An installer
  // that followed the link while making the home private would take away the group and other bits.
  fs::permissions(shared, shared_mode);
  fs::create_directory_symlink(shared, home + "/games");
  ASSERT_EQ(Install(package, data).exit_code, 0);
  EXPECT_EQ(fs::status(shared).permissions(), shared_mode);
  EXPECT_TRUE(fs::is_symlink(home + "/games"));

  struct Case {
    std::string name;
    // Called with the state path once that path is free, and puts something there that is not a
    // real folder.
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"a file", [](const std::string& p) { testing::WriteFile(p, "not a folder"); }},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link",
       [this](const std::string& p) {
         fs::create_directories(dir_ / "elsewhere");
         fs::create_directory_symlink(dir_ / "elsewhere", p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path must be free before planting, as mkfifo fails on an existing name. If the path is a
    // link, remove_all deletes the link and leaves its target.
    fs::remove_all(state);
    c.plant(state);
    // Shows that the planted object really stops the launcher, so that the successful start after
    // the reinstall means something.
    EXPECT_EQ(Bootstrap(home, {"-version"}).exit_code, 1);
    auto reinstalled = Install(package, data);
    ASSERT_EQ(reinstalled.exit_code, 0) << reinstalled.err;
    auto version = Bootstrap(home, {"-version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    // symlink_status does not follow links. A plain is_directory on the path would accept the
    // planted link, since it leads to a real folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(state)));
    // Frees the name for the next round. remove_all accepts a missing path, so it does no harm
    // when nothing was set aside.
    fs::remove_all(state + ".damaged");
  }

  // A folder where a record of failed starts belongs: the reinstall still clears it.
  for (const std::string record : {"failed.json", "attempt.json", "suspect.json"}) {
    SCOPED_TRACE(record);
    // The inner folder keeps the record's folder from being empty, so clearing it takes a
    // recursive removal. Each round works on the home that the round before has mended.
    fs::create_directories(state + "/" + record + "/inner");
    auto reinstalled = Install(package, data);
    ASSERT_EQ(reinstalled.exit_code, 0) << reinstalled.err;
    auto version = Bootstrap(home, {"-version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
  }
}

}  // namespace
}  // namespace talmora
