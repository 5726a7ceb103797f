// The game's file names as Wine resolves them in a case-sensitive folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/file/WineNames.h"

namespace vanto::file {
namespace {

namespace fs = std::filesystem;

class WineNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be an array of its own and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vanto-wine-names-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The content is the name itself; the temporary stream closes the file at the end of the
  // statement.
  void Make(const std::string& name) { std::ofstream(m_dir / name) << name; }

  // The first entry that readdir gives among names: the file system's order decides.
  std::string FirstListed(const std::vector<std::string>& names) const {
    DIR* entries = ::opendir(m_dir.c_str());
    std::string first;
    // The order of readdir is unspecified, so the expected name can't be written into a test; it
    // is read from the same folder that the search goes through.
    while (const dirent* e = ::readdir(entries)) {
      for (const auto& n : names) {
        if (first.empty() && n == e->d_name) first = n;
      }
    }
    ::closedir(entries);
    return first;
  }

  fs::path m_dir;
};

TEST_F(WineNamesTest, NamesCompareAsWineComparesThem) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  // A byte FF never occurs in UTF-8. Such a name isn't folded at all, so even its plain letters
  // must agree: "a" and "A" differ there.
  const Row rows[] = {
      {"VantoConfig.xml", "vantoconfig.xml", true},
      {"VantoConfig.xml", "VANTOCONFIG.XML", true},
      {"dxvk.conf", "DXVK.conf", true},
      {"Ünïcode.xml", "üNÏCODE.XML", true},    // Latin-1 letters fold too
      {"Спартак.conf", "СПАРТАК.CONF", true},  // and Cyrillic
      {"VantoConfig.xml", "VantoConfig.xm", false},
      {"VantoConfig.xml", "VantoConfig_xml", false},
      {"a\xff.xml", "A\xff.XML", false},  // not UTF-8: only itself
      {"a\xff.xml", "a\xff.xml", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SameNameAsWine(row.a, row.b), row.same) << row.a << " / " << row.b;
  }
}

// The two names are separate files, which takes a case-sensitive file system under /tmp.
TEST_F(WineNamesTest, ExactNameComesFirst) {
  Make("vantoconfig.xml");
  Make("VantoConfig.xml");
  EXPECT_EQ(FindEntryAsWine(m_dir, "VantoConfig.xml"), "VantoConfig.xml");
}

TEST_F(WineNamesTest, OtherCaseIsFoundWhenTheExactNameIsMissing) {
  Make("VANTOCONFIG.XML");
  EXPECT_EQ(FindEntryAsWine(m_dir, "VantoConfig.xml"), "VANTOCONFIG.XML");
  EXPECT_EQ(PathAsWine(m_dir, "VantoConfig.xml"), m_dir / "VANTOCONFIG.XML");
}

TEST_F(WineNamesTest, WithSeveralVariantsTheFileSystemsOrderDecides) {
  Make("vantoconfig.xml");
  Make("VANTOCONFIG.XML");
  EXPECT_EQ(FindEntryAsWine(m_dir, "VantoConfig.xml"),
            FirstListed({"vantoconfig.xml", "VANTOCONFIG.XML"}));
}

TEST_F(WineNamesTest, NothingMatchingGivesTheNameItself) {
  // The name asked for is a prefix of this one, which is not enough for a match.
  Make("VantoConfig.xml.bak");
  EXPECT_EQ(FindEntryAsWine(m_dir, "VantoConfig.xml"), std::nullopt);
  // Where the search gives nullopt, the path falls back to the name as asked, so a caller still
  // has a path to use.
  EXPECT_EQ(PathAsWine(m_dir, "VantoConfig.xml"), m_dir / "VantoConfig.xml");
}

// The link's target doesn't exist, so a check that follows links would report nothing there. The
// search goes by the entry's name.
TEST_F(WineNamesTest, ADanglingLinkIsWhatWineFinds) {
  ASSERT_EQ(::symlink("nowhere.xml", (m_dir / "vantoconfig.xml").c_str()), 0);
  EXPECT_EQ(FindEntryAsWine(m_dir, "VantoConfig.xml"), "vantoconfig.xml");
}

TEST_F(WineNamesTest, WindowsPathsResolveOneComponentAtATime) {
  fs::create_directories(m_dir / "Game Folder" / "Sub");
  std::ofstream(m_dir / "Game Folder" / "Sub" / "DXVK.conf") << "x";
  EXPECT_EQ(ResolveAsWine(m_dir / "GAME FOLDER" / "sub" / "dxvk.conf"),
            m_dir / "Game Folder" / "Sub" / "DXVK.conf");
  // "game folder" resolves, but "missing" has no entry. Unlike PathAsWine, this gives nullopt and
  // no path made up from the names asked for.
  EXPECT_EQ(ResolveAsWine(m_dir / "game folder" / "missing" / "dxvk.conf"), std::nullopt);
}

}  // namespace
}  // namespace vanto::file
