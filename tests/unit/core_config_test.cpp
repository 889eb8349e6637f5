/*
 * Tests loading, saving and locating the configuration file. ConfigTest points SKORRA_CONFIG at a
 * nested path inside a fresh temporary directory and clears the URL and token overrides. It also
 * restores the working directory afterwards, so each test starts with no file and a known
 * environment. Cases cover defaults, error texts, the exact saved JSON and modes, saving through
 * symbolic links, concurrent updates, and nearest-ancestor link lookup. ScopedEnv drives the path
 * search over SKORRA_CONFIG, XDG_CONFIG_HOME and HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config.hpp"

namespace fs = std::filesystem;

namespace skorra {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs a writable array. The nested folders are not created here, so a test starts
    // with neither the file nor its parent.
    char tmpl[] = "/tmp/skorra-config-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/nested/skorra/config.json";
    setenv("SKORRA_CONFIG", path_.c_str(), 1);
    unsetenv("SKORRA_API_URL");
    unsetenv("SKORRA_TOKEN");
    oldCwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    unsetenv("SKORRA_CONFIG");
    unsetenv("SKORRA_API_URL");
    unsetenv("SKORRA_TOKEN");
    fs::remove_all(dir_);
  }
  // Creates the missing parent folders first, because this is how a test plants a file for the
  // code to read.
  void write(const std::string& text) {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_) << text;
  }
  std::string read() {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_, path_;
  fs::path oldCwd_;
};

TEST_F(ConfigTest, MissingEmptyAndNullFilesGiveDefaults) {
  // A null pointer means no file at all. The other texts show that empty content, null fields and
  // unknown keys all still give the defaults.
  for (const char* text : {(const char*)nullptr, "", R"({"api_url":null,"links":null})",
                           R"({"token":"t","unknown":[1,2]})"}) {
    SCOPED_TRACE(text ? text : "no file");
    if (text) write(text);
    Config c = loadConfig();
    EXPECT_EQ(c.apiUrl, kDefaultApiUrl);
    EXPECT_TRUE(c.links.empty());
    EXPECT_FALSE(fs::exists(path_) && !text) << "loading never creates the file";
  }
}

TEST_F(ConfigTest, BadFileReportsPathAndDecoderText) {
  write("{nope");
  try {
    loadConfig();
    FAIL();
  } catch (const Error& e) {
    // The message starts with parse, the path and a colon; the decoder's own text follows and is
    // not checked.
    EXPECT_EQ(std::string(e.what()).rfind("parse " + path_ + ": ", 0), 0u) << e.what();
  }
  write(R"({"token": 5})");
  // A token of the wrong JSON type is also a load error.
  EXPECT_THROW(loadConfig(), Error);
}

TEST_F(ConfigTest, ApiUrlOverrideOnlyWhenNotEmpty) {
  write(R"({"api_url":"https://file.example"})");
  // An empty override counts as unset.
  setenv("SKORRA_API_URL", "", 1);
  EXPECT_EQ(loadConfig().apiUrl, "https://file.example");
  setenv("SKORRA_API_URL", "https://env.example", 1);
  EXPECT_EQ(loadConfig().apiUrl, "https://env.example");
}

TEST_F(ConfigTest, SaveWritesExactFormatWithMode0600) {
  Config c;
  c.token = "a<b>&c";
  // Links are inserted out of order, yet the saved file lists /a before /z, and the empty service
  // fields of /z are left out.
  c.links["/z"] = Link{"p2", "Two", "e2", "staging", "", ""};
  c.links["/a"] = Link{"p1", "One", "e1", "production", "s1", "web"};
  c.save();
  EXPECT_EQ(read(),
            "{\n"
            "  \"api_url\": \"http://localhost:8080\",\n"
            "  \"token\": \"a\\u003cb\\u003e\\u0026c\",\n"
            "  \"links\": {\n"
            "    \"/a\": {\n"
            "      \"project_id\": \"p1\",\n"
            "      \"project_name\": \"One\",\n"
            "      \"environment_id\": \"e1\",\n"
            "      \"environment\": \"production\",\n"
            "      \"service_id\": \"s1\",\n"
            "      \"service\": \"web\"\n"
            "    },\n"
            "    \"/z\": {\n"
            "      \"project_id\": \"p2\",\n"
            "      \"project_name\": \"Two\",\n"
            "      \"environment_id\": \"e2\",\n"
            "      \"environment\": \"staging\"\n"
            "    }\n"
            "  }\n"
            "}");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(fs::path(path_).parent_path().c_str(), &st), 0);
  // The parent folder created by save gets mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary file is left behind; the lock file stays for the next save.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"config.json", "config.json.lock"}));
}

TEST_F(ConfigTest, SaveWritesThroughSymbolicLinks) {
  // config.json -> ../dotfiles/link2.json -> skorra.json, as dotfile managers leave it.
  fs::create_directories(dir_ + "/dotfiles");
  fs::create_directories(fs::path(path_).parent_path());
  std::ofstream(dir_ + "/dotfiles/skorra.json") << R"({"token":"old"})";
  fs::create_symlink("skorra.json", dir_ + "/dotfiles/link2.json");
  // The target is read relative to the link's own folder, two levels up from nested/skorra.
  fs::create_symlink("../../dotfiles/link2.json", path_);
  // Each link's target is read against the link's own folder.
  EXPECT_EQ(configTarget(), dir_ + "/nested/skorra/../../dotfiles/skorra.json");

  Config c = loadConfig();
  EXPECT_EQ(c.token, "old");
  c.token.clear();
  c.save();
  // Saving replaced the final file, not either link, and the cleared token reads back as an empty
  // string.
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/dotfiles/link2.json"));
  EXPECT_EQ(loadConfig().token, "");
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/dotfiles/skorra.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The lock and the temporary file live beside the real file, not beside the link.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ + "/dotfiles"))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"link2.json", "skorra.json", "skorra.json.lock"}));
  // The link's own folder holds only the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), {}), 1);

  // A link to a file not yet there: the save creates the file the link names.
  fs::remove(dir_ + "/dotfiles/skorra.json");
  Config fresh;
  fresh.token = "new";
  fresh.save();
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(loadConfig().token, "new");

  fs::remove(path_);
  // A link naming itself makes resolution fail with the system's text for too many link levels.
  fs::create_symlink("config.json", path_);
  try {
    configTarget();
    ADD_FAILURE() << "a link to itself";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "open " + path_ + ": too many levels of symbolic links");
  }
}

TEST_F(ConfigTest, PathThatIsNoRegularFileFailsAtOnce) {
  fs::create_directories(fs::path(path_).parent_path());
  // Both a FIFO and /dev/zero are refused before any read: the first would block waiting for a
  // writer, and the second never ends.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  for (const std::string& path : {path_, std::string("/dev/zero")}) {
    setenv("SKORRA_CONFIG", path.c_str(), 1);
    try {
      loadConfig();
      ADD_FAILURE() << path;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "read " + path + ": not a regular file");
    }
  }
}

TEST_F(ConfigTest, ConcurrentUpdatesKeepEveryChange) {
  write(R"({"token":"kept","links":{}})");
  std::vector<std::thread> threads;
  // Sixteen threads each add their own link through updateConfig. If two read-modify-write cycles
  // overlapped, a later save would drop an earlier link, and the count would fall below 16.
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([i] {
      updateConfig(
          [i](Config& c) { c.links["/d" + std::to_string(i)] = Link{"p", "", "", "", "", ""}; });
    });
  for (auto& t : threads) t.join();
  Config c = loadConfig();
  EXPECT_EQ(c.links.size(), 16u);
  EXPECT_EQ(c.token, "kept");
}

TEST_F(ConfigTest, DirectoryWhosePathTheFileCannotHoldIsNotLinked) {
  // A lone 0xff byte is not valid UTF-8. canonical resolves the temporary path, so the expected
  // text matches the directory that directoryToLink sees.
  std::string bad = fs::canonical(dir_).string() + "/app\xff";
  fs::create_directories(bad);
  fs::current_path(bad);
  try {
    directoryToLink();
    ADD_FAILURE() << "a key the file cannot hold";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot link \"" + fs::canonical(dir_).string() +
                                         "/app\\xff\": its path is not valid UTF-8, which the "
                                         "configuration file cannot hold");
  }
  fs::current_path(dir_);
  // From a valid directory, the canonical path itself is the key.
  EXPECT_EQ(directoryToLink(), fs::canonical(dir_).string());
}

TEST_F(ConfigTest, EmptyLinksSaveAsEmptyObject) {
  write(R"({"links":null})");
  loadConfig().save();
  EXPECT_EQ(read(),
            "{\n  \"api_url\": \"http://localhost:8080\",\n  \"token\": \"\",\n  \"links\": {}\n}");
}

TEST_F(ConfigTest, NearestLinkedAncestorWins) {
  fs::create_directories(dir_ + "/w/a/b/c");
  std::string base = fs::canonical(dir_).string();
  Config c;
  c.links[base + "/w"] = Link{"outer", "", "", "", "", ""};
  c.links[base + "/w/a/b"] = Link{"inner", "", "", "", "", ""};
  fs::current_path(base + "/w/a/b/c");
  // From w/a/b/c both links are ancestors; the deeper w/a/b wins, and found.dir reports which
  // directory matched.
  auto found = c.link();
  EXPECT_EQ(found.link.projectId, "inner");
  EXPECT_EQ(found.dir, base + "/w/a/b");
  fs::current_path(base + "/w/a");
  EXPECT_EQ(c.link().link.projectId, "outer");
  fs::current_path(base);
  try {
    // No link lies at or above base itself, so link throws with the hint.
    c.link();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "no project linked to this directory; run `skorra link`");
  }
  // A link at the root matches any directory that has nothing nearer.
  c.links["/"] = Link{"root", "", "", "", "", ""};
  EXPECT_EQ(c.link().link.projectId, "root");
}

// Sets or unsets (nullptr) an environment variable for one scope.
class ScopedEnv {
 public:
  // Remembers any old value so the destructor can restore it; a null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Holds the caller's pointer, so the name must outlive the guard; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ConfigPath, OnlyAbsoluteDirectoriesNameTheConfigurationDirectory) {
  struct Case {
    const char* explicitPath;
    const char* xdg;
    const char* home;
    const char* path;  // nullptr: no configuration directory
  };
  // XDG_CONFIG_HOME is used only when absolute, otherwise the search falls back to HOME/.config,
  // and HOME must be absolute too. An empty SKORRA_CONFIG counts as unset.
  const Case cases[] = {
      {nullptr, "/x/cfg", "/h", "/x/cfg/skorra/config.json"},
      {nullptr, nullptr, "/h", "/h/.config/skorra/config.json"},
      {nullptr, "", "/h", "/h/.config/skorra/config.json"},
      {nullptr, ".config", "/h", "/h/.config/skorra/config.json"},
      {nullptr, "cfg/dir", "/h", "/h/.config/skorra/config.json"},
      {nullptr, "./cfg", "/h", "/h/.config/skorra/config.json"},
      {nullptr, "~/cfg", "/h", "/h/.config/skorra/config.json"},
      {nullptr, nullptr, "home", nullptr},
      {nullptr, ".config", ".", nullptr},
      {nullptr, "", "", nullptr},
      {nullptr, nullptr, nullptr, nullptr},
      {"", ".config", "/h", "/h/.config/skorra/config.json"},
      // The user's own choice of file is taken as given, relative or not.
      {"rel/config.json", ".config", "home", "rel/config.json"},
      {"/abs/c.json", nullptr, nullptr, "/abs/c.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "SKORRA_CONFIG=" << (c.explicitPath ? c.explicitPath : "-")
                                      << " XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "-")
                                      << " HOME=" << (c.home ? c.home : "-"));
    ScopedEnv explicitPath("SKORRA_CONFIG", c.explicitPath);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    if (c.path) {
      EXPECT_EQ(configPath(), c.path);
      continue;
    }
    // When neither variable gives an absolute directory, configPath throws the same message even
    // if one of them is set but relative.
    try {
      configPath();
      ADD_FAILURE() << "a path without a configuration directory";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
    }
  }
}

}  // namespace
}  // namespace skorra
