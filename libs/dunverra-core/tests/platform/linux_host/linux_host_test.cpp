/*
 * Tests the Linux host platform, with HOME pointed into a temporary folder so plug-in installs
 * land there. Disk images are built with xorriso, then extracted with 7-Zip into per-process mount
 * folders under the temporary folder. From there, bundles are copied into the plug-in folders and
 * packages are handed to xdg-open. A RecordingOpener placed first on PATH stands in for xdg-open,
 * recording arguments, exit codes and leaked descriptors. Further tests cover architecture and OS
 * version detection, the URL rules of open_url, cleanup after a crashed install, 7-Zip error text,
 * and copy_tree's refusal to follow links and its rollback on failure.
 */
#include "dunverra/core/platform/linux_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dunverra/core/platform/linux_host/disk_image.hpp"
#include "dunverra/core/platform/linux_host/spawn.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"
#include "platform/fake_runner.hpp"
#include "platform/linux_host/recording_opener.hpp"

namespace dunverra_core::platform::linux_host {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::read_file;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// dunverra_testing::write_file takes no mode, so the mode is applied afterwards.
void write_file(const fs::path& path, std::string_view content, mode_t mode = 0644) {
  dunverra_testing::write_file(path, content);
  ::chmod(path.c_str(), mode);
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  // lstat reports a link's own mode rather than its target's.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // Masking with 07777 drops the file type bits and keeps the permission, setuid, setgid and
  // sticky bits.
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code form turns a missing folder into an empty list instead of an exception.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// Mount folders of this process left in the temporary folder.
std::vector<std::string> leftover_mounts() {
  std::vector<std::string> left;
  // The process id in the prefix keeps mount folders of other processes out of the check.
  const std::string prefix = "dunverra-dmg-" + std::to_string(::getpid()) + "-";
  for (const auto& name : names_in(fs::temp_directory_path())) {
    if (name.starts_with(prefix)) left.push_back(name);
  }
  return left;
}

class LinuxHostTest : public ::testing::Test {
 protected:
  // An ISO 9660 image with Rock Ridge (names, modes, symbolic links) of
  // `source`, named like a disk image.
  fs::path make_image(const fs::path& source, const std::string& name) {
    const fs::path image = dir.path() / name;
    SpawnRunner runner;
    // `-R` adds Rock Ridge, so names, modes and symbolic links survive in the image; stderr is
    // captured for the failure message.
    const auto made =
        runner.run("xorriso", {"-as", "mkisofs", "-R", "-o", image.string(), source.string()},
                   {.capture_stderr = true, .wait_limit = std::nullopt});
    // EXPECT rather than ASSERT, since this helper returns a value; the path is returned even if
    // xorriso failed.
    EXPECT_TRUE(made && made->exit && made->exit->success())
        << (made ? made->stderr_output : made.error().message());
    return image;
  }

  tl::expected<InstallerExit, InstallerError> install(const fs::path& package) {
    // The installer is given the package's own SHA-256; the dereference assumes hashing the
    // freshly written file succeeds.
    return LinuxPlatform().run_installer(package, *hash::sha256_file(package));
  }

  // Members are initialized in declaration order: home needs dir, and home_env needs home, so this
  // order must stay.
  dunverra_testing::TempDir dir;
  fs::path home = dir.path() / "home";
  dunverra_testing::ScopedEnv home_env{"HOME", home.string()};
  fs::path vst3 = home / "Library/Audio/Plug-Ins/VST3";
  fs::path components = home / "Library/Audio/Plug-Ins/Components";
};

TEST(HostTargetTest, MachineNamesMapToArchitectures) {
  EXPECT_EQ(arch_from_machine("x86_64"), target::HostArch::x64);
  EXPECT_EQ(arch_from_machine("aarch64"), target::HostArch::arm64);
  // Both spellings of 64-bit ARM map to the same architecture.
  EXPECT_EQ(arch_from_machine("arm64"), target::HostArch::arm64);
  // Any other machine name is refused, with the unsupported name included in the message.
  EXPECT_EQ(arch_from_machine("i686").error().message(),
            "uname failed: unsupported architecture i686");
}

TEST(HostTargetTest, ReportsAMacWithThisMachinesArchitecture) {
  struct Case {
    std::optional<std::string> variable;
    std::string outcome;
  };
  // An absent or empty variable falls back to 14.5; surrounding whitespace is trimmed ("15.1 \n"
  // gives "15.1"); text that is not a version fails with the variable's name as the operation.
  const Case cases[] = {
      {std::nullopt, "14.5"},
      {"", "14.5"},
      {"15.1 \n", "15.1"},
      {"fifteen", "DUNVERRA_HOST_OS_VERSION failed: unexpected version fifteen"},
  };
  // The expected architecture comes from the compile target; any target other than x86_64 is taken
  // to be aarch64.
  const auto expected_arch = arch_from_machine(
#if defined(__x86_64__)
      "x86_64"
#else
      "aarch64"
#endif
  );
  for (const Case& c : cases) {
    // The variable is set only for one iteration, so cases cannot leak into each other.
    dunverra_testing::ScopedEnv version(std::string(kOsVersionVariable), c.variable);
    const auto host = LinuxPlatform().host_target();
    if (!host) {
      EXPECT_EQ(host.error().message(), c.outcome);
      continue;
    }
    EXPECT_EQ(host->os_version.text(), c.outcome);
    // The host reports target::Os::macos even though it runs on Linux.
    EXPECT_EQ(host->os, target::Os::macos);
    EXPECT_EQ(host->arch, *expected_arch);
  }
}

TEST_F(LinuxHostTest, OpenUrlHandsTheAddressToXdgOpen) {
  testing::RecordingOpener opener;
  // The address holds shell command substitutions and separators; it must reach xdg-open as one
  // argument, with nothing run by a shell.
  const std::string url = "https://dunverra.com/p?q=$(touch${IFS}pwned)&x=`id`;";
  ASSERT_TRUE(LinuxPlatform().open_url(url));
  EXPECT_THAT(opener.args(), ElementsAre(url));
  // Descriptor kLeakProbeFd is open in this process without close-on-exec, so it must not reach
  // the child.
  EXPECT_FALSE(opener.saw_leaked_descriptor());
}

TEST_F(LinuxHostTest, OpenUrlReportsRefusalsAndFailures) {
  {
    testing::RecordingOpener opener;
    // A space in the address is refused before anything is run.
    EXPECT_EQ(LinuxPlatform().open_url("https://dunverra.com/a b").error().message(),
              "open_url failed: only https or loopback http addresses");
    // A leading dash, which a program could read as an option, is refused as well.
    EXPECT_EQ(LinuxPlatform().open_url("-https://dunverra.com").error().message(),
              "open_url failed: only https or loopback http addresses");
    EXPECT_FALSE(opener.ran());
  }
  {
    // Loopback http is allowed, and the opener's exit status 4 becomes the error.
    testing::RecordingOpener opener(4);
    EXPECT_EQ(LinuxPlatform().open_url("http://127.0.0.1:48217/").error().message(),
              "open failed: exit status 4");
  }
  // The earlier openers are out of scope, so PATH now names only an empty folder, and xdg-open
  // cannot be found.
  dunverra_testing::ScopedEnv no_opener("PATH", dir.path().string());
  EXPECT_EQ(LinuxPlatform().open_url("https://dunverra.com").error().message(),
            "open failed: No such file or directory");
}

TEST_F(LinuxHostTest, PluginFoldersAreUnderTheHomeFolder) {
  const auto folders = LinuxPlatform().standard_directories(PluginFormat::vst3);
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders->size(), 2u);
  // The user's folder under HOME comes first, then the system-wide one.
  EXPECT_EQ((*folders)[0].path, vst3);
  EXPECT_EQ((*folders)[1].path, fs::path("/Library/Audio/Plug-Ins/VST3"));
}

TEST_F(LinuxHostTest, PackageIsHandedToXdgOpenLockedAndItsExitCodeReturned) {
  // Exits 9 unless the package has lost its write bits while it is open.
  testing::RecordingOpener opener(3, "ls -l \"$1\" | grep -q '^-r--r--r--' || exit 9\n");
  const fs::path package = dir.path() / "Synth.pkg";
  write_file(package, "xar!", 0644);
  // The opener's exit code 3 is passed through as the installer's exit code.
  EXPECT_EQ(install(package), InstallerExit{3});
  EXPECT_THAT(opener.args(), ElementsAre(package.string()));
  // Once xdg-open has run, the package's original 0644 mode is back.
  EXPECT_EQ(mode_of(package), 0644u);
}

TEST_F(LinuxHostTest, DiskImageBundlesAreCopiedWithTheirLinksAndModes) {
  const fs::path source = dir.path() / "image";
  // The image mixes an executable, a read-only file, a relative link, and absolute links to a file
  // and a folder.
  write_file(source / "Bass.vst3/Contents/x86_64-linux/Bass.so", "elf", 0755);
  write_file(source / "Bass.vst3/Contents/Info.plist", "plist", 0444);
  fs::create_symlink("x86_64-linux", source / "Bass.vst3/Contents/Current");
  fs::create_symlink("/etc/passwd", source / "Bass.vst3/Contents/absolute");
  fs::create_directory_symlink("/Library/Frameworks", source / "Bass.vst3/Contents/Frameworks");
  write_file(source / "a.component/Contents/Info.plist", "au");
  // A hidden bundle, a plain file named like a bundle, a link to a bundle and a readme are all
  // expected to be skipped.
  write_file(source / ".Hidden.vst3/Contents/x", "hidden");
  write_file(source / "Plain.vst3", "a file, not a bundle");
  fs::create_directory_symlink("Bass.vst3", source / "Link.vst3");
  write_file(source / "Readme.txt", "read me");
  const fs::path image = make_image(source, "Bass.dmg");

  const auto installed = install(image);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(installed->code, 0);
  // Only the real bundles are installed, each into the folder for its kind.
  EXPECT_THAT(names_in(vst3), ElementsAre("Bass.vst3"));
  EXPECT_THAT(names_in(components), ElementsAre("a.component"));
  const fs::path contents = vst3 / "Bass.vst3/Contents";
  EXPECT_THAT(names_in(contents), UnorderedElementsAre("x86_64-linux", "Info.plist", "Current",
                                                       "absolute", "Frameworks"));
  EXPECT_EQ(read_file(contents / "x86_64-linux/Bass.so"), "elf");
  EXPECT_EQ(mode_of(contents / "x86_64-linux/Bass.so"), 0755u);
  EXPECT_EQ(mode_of(contents / "Info.plist"), 0444u);
  EXPECT_TRUE(fs::is_symlink(contents / "Current"));
  EXPECT_EQ(fs::read_symlink(contents / "Current"), "x86_64-linux");
  // Absolute targets as the image stores them, never into the extraction folder.
  EXPECT_TRUE(fs::is_symlink(contents / "absolute"));
  EXPECT_EQ(fs::read_symlink(contents / "absolute"), "/etc/passwd");
  EXPECT_EQ(fs::read_symlink(contents / "Frameworks"), "/Library/Frameworks");
  EXPECT_EQ(read_file(components / "a.component/Contents/Info.plist"), "au");
  // The mount folder is removed after a successful install, and the image keeps its mode.
  EXPECT_THAT(leftover_mounts(), ElementsAre());
  EXPECT_EQ(mode_of(image), 0644u);
}

TEST_F(LinuxHostTest, WhatACrashedInstallationLeftIsRemovedWhenTheFoldersAreNextUsed) {
  const fs::path temp = dir.path() / "tmp";
  // std::filesystem::temp_directory_path honours TMPDIR, so mount folders and leftovers are looked
  // for under `temp`.
  dunverra_testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  // Leftovers are recognised by the id of a process that no longer exists.
  const std::string gone = std::to_string(dunverra_testing::gone_process_id());
  // An extraction folder with a read-only folder inside, and a staged copy.
  const fs::path old_mount = temp / ("dunverra-dmg-" + gone + "-0-1");
  write_file(old_mount / "Bass.vst3/Contents/Info.plist", "old");
  // The read-only folder means removal has to restore write permission before it can delete
  // inside.
  fs::permissions(old_mount / "Bass.vst3/Contents", fs::perms::owner_read | fs::perms::owner_exec);
  // This name lacks the process id and counter pattern, so it must survive cleanup.
  const fs::path not_ours = temp / "dunverra-dmg-x";
  fs::create_directories(not_ours);
  const fs::path contents = vst3 / "Bass.vst3/Contents";
  write_file(contents / (".dunverra-copy-" + gone + "-Info.plist"), "half");
  // A staged copy name without a process id is not treated as a leftover.
  write_file(contents / ".dunverra-copy-notes", "someone else's");

  const fs::path source = dir.path() / "image";
  write_file(source / "Bass.vst3/Contents/Info.plist", "plist");
  ASSERT_TRUE(install(make_image(source, "Bass.dmg")));
  // The stale mount folder is gone, and the foreign one is kept.
  EXPECT_THAT(names_in(temp), ElementsAre("dunverra-dmg-x"));
  // The half-written staged copy is removed and the real file replaced; the unrecognised name
  // stays.
  EXPECT_THAT(names_in(contents), UnorderedElementsAre("Info.plist", ".dunverra-copy-notes"));
  EXPECT_EQ(read_file(contents / "Info.plist"), "plist");
}

// 7-Zip will not extract a link that climbs out of the image, and the image is
// refused as a whole: nothing is installed and nothing is written outside.
TEST_F(LinuxHostTest, ImageWithALinkClimbingOutIsRefused) {
  const fs::path source = dir.path() / "image";
  write_file(source / "Bass.vst3/Contents/Info.plist", "plist");
  // The relative target climbs far above the image root, so it would point outside the extraction
  // folder.
  fs::create_symlink("../../../../../../outside", source / "Bass.vst3/Contents/climbing");
  const auto result = install(make_image(source, "Bass.dmg"));
  ASSERT_FALSE(result);
  // The message names the offending entry, so the user can see which link was refused.
  EXPECT_THAT(result.error().message(), ::testing::StartsWith("hdiutil attach failed: "));
  EXPECT_THAT(result.error().message(), ::testing::HasSubstr("climbing"));
  // Nothing was installed; not even the VST3 folder was created.
  EXPECT_FALSE(fs::exists(vst3));
  EXPECT_FALSE(fs::exists(dir.path() / "outside"));
  EXPECT_THAT(leftover_mounts(), ElementsAre());
}

TEST_F(LinuxHostTest, DiskImagePackagesGoToXdgOpenAndBundlesStay) {
  testing::RecordingOpener opener;
  const fs::path source = dir.path() / "image";
  write_file(source / "Synth.pkg", "xar!");
  write_file(source / "Synth.vst3/Contents/x", "x");
  // When the image holds a package, only the package is opened; the bundle next to it is not
  // copied.
  ASSERT_EQ(install(make_image(source, "Synth.dmg")), InstallerExit{0});
  const auto args = opener.args();
  ASSERT_EQ(args.size(), 1u);
  // The package is opened from inside the extracted image, so only the path's end is fixed.
  EXPECT_TRUE(args[0].ends_with("/Synth.pkg")) << args[0];
  EXPECT_FALSE(fs::exists(vst3));
  EXPECT_THAT(leftover_mounts(), ElementsAre());
}

TEST_F(LinuxHostTest, ImageThatCannotBeReadFailsWithSevenZipsComplaint) {
  const fs::path image = dir.path() / "Broken.dmg";
  write_file(image, "not a disk image");
  const auto result = install(image);
  ASSERT_FALSE(result);
  // The installer error's cause is a variant; a failed extraction surfaces as a PlatformError
  // inside it.
  const auto* failed = std::get_if<PlatformError>(&result.error().cause);
  ASSERT_NE(failed, nullptr);
  const auto& cause = std::get<PlatformError::Failed>(failed->cause);
  EXPECT_EQ(cause.operation, "hdiutil attach");
  // The detail is 7-Zip's own text for a file it cannot read as an archive.
  EXPECT_THAT(cause.detail, ::testing::HasSubstr("Cannot open the file"));
  EXPECT_THAT(leftover_mounts(), ElementsAre());
}

TEST_F(LinuxHostTest, ImageWithNothingUsableFailsAndLeavesNoMount) {
  const fs::path source = dir.path() / "image";
  write_file(source / "Readme.txt", "nothing to install");
  // An image with neither a package nor a bundle is an error, and still leaves no mount folder.
  EXPECT_EQ(install(make_image(source, "Empty.dmg")).error().message(),
            "disk image failed: no package and no plug-in bundle");
  EXPECT_THAT(leftover_mounts(), ElementsAre());
}

TEST(SevenZipImagesTest, ComplaintIsDecodedTrimmedAndCutTo300Characters) {
  dunverra_testing::TempDir dir;
  testing::FakeRunner runner;
  std::string complaint = "\n  ";
  for (int i = 0; i < 400; ++i) complaint += "\xc3\xa9";  // é
  // The fake runner answers each attach in queue order, one answer per call below.
  runner.answers.push_back(process::ProgramRun{process::ProgramExit{2, 0}, complaint});
  // An invalid byte, followed by a newline.
  runner.answers.push_back(process::ProgramRun{process::ProgramExit{2, 0}, "bad \xff byte\n"});
  // Killed by signal 9 with nothing on stderr, so the exit description becomes the detail.
  runner.answers.push_back(process::ProgramRun{process::ProgramExit{0, 9}, ""});
  runner.answers.push_back(
      process::ProgramRun{process::ProgramExit{2, 0}, "\xc2\xa0odd spaces\xe3\x80\x80\n"});
  SevenZipImages images(runner);

  const auto first = images.attach(dir.path() / "x.dmg", dir.path());
  std::string expected;
  // The leading newline and spaces are trimmed, and 400 two-byte characters are cut to 300
  // characters (600 bytes): the limit counts characters, not bytes.
  for (int i = 0; i < 300; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(first.error(), PlatformError::failed("hdiutil attach", expected));
  EXPECT_EQ(images.attach(dir.path() / "x.dmg", dir.path()).error(),
            PlatformError::failed("hdiutil attach", "bad \xef\xbf\xbd byte"));
  EXPECT_EQ(images.attach(dir.path() / "x.dmg", dir.path()).error(),
            PlatformError::failed("hdiutil attach", "exit status signal 9 (Killed)"));
  EXPECT_EQ(images.attach(dir.path() / "x.dmg", dir.path()).error(),
            PlatformError::failed("hdiutil attach", "odd spaces"));
  ASSERT_EQ(runner.runs.size(), 4u);
  EXPECT_EQ(runner.runs[0].program, "7zz");
  // The `--` before the image path keeps a path that starts with a dash from being read as a
  // switch.
  EXPECT_EQ(runner.runs[0].args,
            (std::vector<std::string>{"x", "-y", "-bd", "-o" + dir.path().string(), "--",
                                      (dir.path() / "x.dmg").string()}));
}

TEST(CopyTreeTest, NeverWritesThroughLinksInTheDestination) {
  dunverra_testing::TempDir dir;
  const fs::path from = dir.path() / "from/Bass.vst3";
  const fs::path to = dir.path() / "to/Bass.vst3";
  const fs::path outside = dir.path() / "outside";
  write_file(from / "Contents/Info.plist", "new plist");
  write_file(from / "Contents/Resources/icon", "new icon");
  write_file(outside / "Info.plist", "outside plist");
  write_file(outside / "icon", "outside icon");
  // An earlier installation whose links point outside the bundle.
  fs::create_directories(to / "Contents");
  // Links left by an earlier install point at files outside the bundle; the copy must replace them
  // rather than write through them.
  fs::create_symlink(outside / "Info.plist", to / "Contents/Info.plist");
  fs::create_directory_symlink(outside, to / "Contents/Resources");
  write_file(to / "Contents/old-file", "kept");

  ASSERT_TRUE(copy_tree(from, to));
  // The files outside keep their content, so nothing was written through the links.
  EXPECT_EQ(read_file(outside / "Info.plist"), "outside plist");
  EXPECT_EQ(read_file(outside / "icon"), "outside icon");
  EXPECT_FALSE(fs::is_symlink(to / "Contents/Info.plist"));
  EXPECT_EQ(read_file(to / "Contents/Info.plist"), "new plist");
  EXPECT_FALSE(fs::is_symlink(to / "Contents/Resources"));
  EXPECT_EQ(read_file(to / "Contents/Resources/icon"), "new icon");
  // Files of the earlier install that the source lacks remain.
  EXPECT_EQ(read_file(to / "Contents/old-file"), "kept");  // copies merge into what exists
  EXPECT_THAT(names_in(to / "Contents"),
              UnorderedElementsAre("Info.plist", "Resources", "old-file"));

  const auto missing = copy_tree(dir.path() / "missing", dir.path() / "to/Other.vst3");
  ASSERT_FALSE(missing);
  // A missing source fails with ENOENT.
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// A copy that fails part-way (here on a file of the image where the user has
// a folder) leaves the user's bundle as it was: its folders keep their modes,
// what the copy created is gone and what it replaced is back.
TEST(CopyTreeTest, AFailedCopyLeavesWhatTheUserHadAsItWas) {
  dunverra_testing::TempDir dir;
  const fs::path from = dir.path() / "from/Clash.vst3";
  const fs::path to = dir.path() / "to/Clash.vst3";
  // Folders D0 to D4, each holding one file "inner"; the last one listed is
  // copied last, and it is the one that fails.
  std::vector<std::string> listed;
  // Each folder D0 to D4 holds a file named "inner".
  for (int i = 0; i < 5; ++i) {
    write_file(from / "Contents" / ("D" + std::to_string(i)) / "inner", "new", 0644);
  }
  write_file(from / "Contents/Info.plist", "new plist", 0444);
  fs::create_symlink("D0", from / "Contents/Current");
  // Directory order is not fixed, so the test reads back which D folder is listed first and which
  // last.
  for (const auto& name : names_in(from / "Contents")) {
    if (name.starts_with("D")) listed.push_back(name);
  }
  // In the user's bundle, `failing` holds a folder named "inner" where the image has a file, which
  // fails with EISDIR.
  const std::string failing = listed.back();
  const std::string replaced = listed.front();

  // The user's bundle: its folders at 0755, a file of their own, an older
  // copy of one "inner" file, a link where the image has a folder, and a
  // folder where the image has the failing file.
  write_file(to / "Contents/Info.plist", "old plist", 0644);
  write_file(to / "Contents/mine.txt", "the user's", 0600);
  // An older "inner" that the copy replaces first, then must put back.
  write_file(to / "Contents" / replaced / "inner", "old", 0644);
  write_file(to / "Contents" / failing / "inner/settings", "the user's settings", 0600);
  // The second listed folder is a link in the user's bundle, where the image has a real folder.
  fs::create_symlink("elsewhere", to / "Contents" / listed[1]);
  // Explicit modes make the later checks independent of the umask used when the folders were
  // created.
  for (const fs::path& folder : {to, to / "Contents", to / "Contents" / replaced}) {
    ::chmod(folder.c_str(), 0755);
  }
  // A snapshot of the bundle's top-level names, compared after the failed copy.
  const auto before = names_in(to / "Contents");

  const auto copied = copy_tree(from, to);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), std::errc::is_a_directory);

  EXPECT_EQ(mode_of(to), 0755u);
  EXPECT_EQ(mode_of(to / "Contents"), 0755u);
  EXPECT_EQ(mode_of(to / "Contents" / replaced), 0755u);
  // Nothing the copy added remains at the top level, and nothing of the user's is missing.
  EXPECT_THAT(names_in(to / "Contents"), UnorderedElementsAreArray(before));
  EXPECT_EQ(read_file(to / "Contents/Info.plist"), "old plist");
  EXPECT_EQ(mode_of(to / "Contents/Info.plist"), 0644u);
  EXPECT_EQ(read_file(to / "Contents/mine.txt"), "the user's");
  EXPECT_THAT(names_in(to / "Contents" / replaced), ElementsAre("inner"));
  EXPECT_EQ(read_file(to / "Contents" / replaced / "inner"), "old");
  // The link the copy would have replaced with a folder is back, with its old target.
  EXPECT_EQ(fs::read_symlink(to / "Contents" / listed[1]), "elsewhere");
  EXPECT_THAT(names_in(to / "Contents" / failing / "inner"), ElementsAre("settings"));

  // A bundle the user did not have, whose copy fails deep inside (its path
  // grows too long for the system there): nothing of it is left.
  const fs::path deep = dir.path() / "deep/Bass.vst3";
  fs::path chain = deep / "Contents";
  fs::path destination = dir.path();
  // Twelve 200-character segments add about 2412 bytes. The source's deepest file stays under the
  // 4096-byte Linux path limit, but the destination holds the chain twice, about 4840 bytes, so
  // the copy fails far inside the bundle.
  for (char c = 'a'; c < 'a' + 12; ++c) {
    chain /= std::string(200, c);
    destination /= std::string(200, c);
  }
  write_file(chain / "Bass.so", "elf");
  write_file(deep / "Contents/Info.plist", "plist");
  fs::create_directories(destination);
  const auto too_long = copy_tree(deep, destination / "Bass.vst3");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), std::errc::filename_too_long);
  // Nothing of the bundle is left in the destination.
  EXPECT_THAT(names_in(destination), ElementsAre());
}

}  // namespace
}  // namespace dunverra_core::platform::linux_host
