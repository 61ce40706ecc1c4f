#include "shell/webview/downloads/download_folder.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/webview/downloads/download_files.hpp"
#include "temp_dir.hpp"

namespace orvanel::shell::webview {
namespace {

namespace fs = std::filesystem;

// Everything under `base`, links not followed: what a choice must not change.
std::map<std::string, std::string> tree(const fs::path& base) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator{base}) {
    const std::string what = entry.is_symlink()     ? "link -> " + fs::read_symlink(entry.path()).string()
                             : entry.is_directory() ? "folder"
                                                    : "file";
    out[entry.path().lexically_relative(base).string()] = what;
  }
  return out;
}

// "@" in a case's paths stands for its scratch folder, which holds `home`.
std::string at(std::string text, const std::string& base) {
  for (std::size_t i = text.find('@'); i != std::string::npos; i = text.find('@', i + base.size())) {
    text.replace(i, 1, base);
  }
  return text;
}

TEST(ChooseDownloadFolder, TheConfiguredFolderUnlessItIsTheHomeOrAboveItOrNotThere) {
  const std::string kHeld = "error: the download folder is the home folder or a folder that holds it";
  const struct {
    const char* why;
    std::function<void(const fs::path&)> make;  // besides @/home
    std::optional<std::string> configured;
    std::string expected;  // a path, or "error: " and the reason
    std::string home = "@/home";
  } cases[] = {
      {"the desktop's folder", [](const fs::path& b) { fs::create_directories(b / "home/Documents/dl"); },
       "@/home/Documents/dl", "@/home/Documents/dl"},
      {"a folder outside the home", [](const fs::path& b) { fs::create_directories(b / "disk/dl"); }, "@/disk/dl",
       "@/disk/dl"},
      {"a link to another disk's folder, kept as spelt",
       [](const fs::path& b) {
         fs::create_directories(b / "disk/dl");
         fs::create_directory_symlink(b / "disk/dl", b / "home/dl");
       },
       "@/home/dl", "@/home/dl"},
      {"tidied", [](const fs::path& b) { fs::create_directories(b / "home/Docs"); }, "@//home/./Docs/", "@/home/Docs"},
      {"unset", {}, std::nullopt, "@/home/Downloads"},
      {"empty", {}, "", "@/home/Downloads"},
      {"relative", {}, "Downloads", "@/home/Downloads"},
      {"the home", {}, "@/home/", "@/home/Downloads"},
      {"the home through '..'", [](const fs::path& b) { fs::create_directories(b / "home/Docs"); }, "@/home/Docs/..",
       "@/home/Downloads"},
      {"the home's parent, as $HOME/..", {}, "@/home/..", "@/home/Downloads"},
      {"a folder further above the home", {}, "@", "@/home/Downloads"},
      {"the root", {}, "/", "@/home/Downloads"},
      {"a link to the home", [](const fs::path& b) { fs::create_directory_symlink(b / "home", b / "to-home"); },
       "@/to-home", "@/home/Downloads"},
      {"a link to above the home", [](const fs::path& b) { fs::create_directory_symlink("/", b / "home/to-root"); },
       "@/home/to-root", "@/home/Downloads"},
      {"missing, inside the home: made on the first download",
       {},
       "@/home/T\u00E9l\u00E9chargements",
       "@/home/T\u00E9l\u00E9chargements"},
      {"missing, deeper inside the home", [](const fs::path& b) { fs::create_directories(b / "home/Docs"); },
       "@/home/Docs/dl", "@/home/Docs/dl"},
      {"missing, inside the home through a link",
       [](const fs::path& b) { fs::create_directory_symlink(b / "home", b / "to-home"); }, "@/to-home/dl",
       "@/to-home/dl"},
      {"missing, and so is its parent in the home", {}, "@/home/a/dl", "@/home/Downloads"},
      {"a disk that is not mounted: its folder is missing",
       [](const fs::path& b) { fs::create_directory(b / "media"); }, "@/media/USB/Downloads", "@/home/Downloads"},
      {"a disk that is not mounted: its empty mount point outside the home",
       [](const fs::path& b) { fs::create_directories(b / "media/USB"); }, "@/media/USB/Downloads", "@/home/Downloads"},
      {"a file", [](const fs::path& b) { std::ofstream{b / "home/notes"} << "x"; }, "@/home/notes", "@/home/Downloads"},
      {"a dangling link", [](const fs::path& b) { fs::create_directory_symlink(b / "gone", b / "home/dl"); },
       "@/home/dl", "@/home/Downloads"},
      {"~/Downloads, a link to another folder",
       [](const fs::path& b) {
         fs::create_directory(b / "disk");
         fs::create_directory_symlink(b / "disk", b / "home/Downloads");
       },
       std::nullopt, "@/home/Downloads"},
      {"~/Downloads, a link to the home",
       [](const fs::path& b) { fs::create_directory_symlink(b / "home", b / "home/Downloads"); }, std::nullopt, kHeld},
      {"~/Downloads, a link to the root, and the home configured",
       [](const fs::path& b) { fs::create_directory_symlink("/", b / "home/Downloads"); }, "@/home", kHeld},
      {"~/Downloads, a file", [](const fs::path& b) { std::ofstream{b / "home/Downloads"} << "x"; }, std::nullopt,
       "error: the download folder is not a folder"},
      {"~/Downloads, a dangling link",
       [](const fs::path& b) { fs::create_directory_symlink(b / "gone", b / "home/Downloads"); }, std::nullopt,
       "error: the download folder is not a folder"},
      {"a home with a trailing slash", {}, "@/home", "@/home/Downloads", "@/home/"},
      {"a home that is missing", {}, std::nullopt, "error: the home folder is missing", "@/nobody"},
      {"a home that is not a path", {}, "@/home", "error: the home folder is unknown", "home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const testsupport::TempDir dir{"orvanel-download-folder-test"};
    const std::string base = dir.path().string();
    fs::create_directory(dir.path() / "home");
    if (c.make) c.make(dir.path());
    const auto before = tree(dir.path());

    const auto chosen =
        choose_download_folder(c.configured ? std::optional{at(*c.configured, base)} : std::nullopt, at(c.home, base));
    EXPECT_EQ(chosen ? chosen.value() : "error: " + chosen.error().message, at(c.expected, base));
    EXPECT_EQ(tree(dir.path()), before) << "a choice makes nothing";
  }
}

TEST(ChooseDownloadFolder, AMissingFolderChosenIsMadeByTheFirstDownloadForTheUserAlone) {
  const testsupport::TempDir dir{"orvanel-download-folder-test"};
  const fs::path home = dir.path() / "home";
  fs::create_directory(home);
  fs::create_directory(dir.path() / "media");
  const auto mode_of = [](const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
  };
  const struct {
    const char* why;
    fs::path configured;
    fs::path made;
  } cases[] = {
      {"a folder of the home's", home / "T\u00E9l\u00E9chargements", home / "T\u00E9l\u00E9chargements"},
      {"a disk that is not mounted: ~/Downloads instead", dir.path() / "media/USB/Downloads", home / "Downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto chosen = choose_download_folder(c.configured.string(), home.string());
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    EXPECT_EQ(chosen.value(), c.made.string());
    EXPECT_FALSE(fs::exists(c.made)) << "not by the choice";
    const auto begun = PartialDownload::begin(chosen.value());
    ASSERT_TRUE(begun.ok()) << begun.error().message;
    EXPECT_EQ(mode_of(c.made), 0700u);
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "media"));
}

}  // namespace
}  // namespace orvanel::shell::webview
