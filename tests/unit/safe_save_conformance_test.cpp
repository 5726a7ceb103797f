// What every backend of platform/file/SafeSave.h must do, written once against the header: the
// replacement in one step, a target that stays as it was when the replacement is dropped or its
// Commit fails, the reads of missing, regular and other files, the steps of a save in place, and
// the names and identities that the next start relies on. Run on the POSIX backend (unit.), on
// the Win32 one under Wine (wine.unit.) and on the file layer in memory (unit.), through the
// world each build links (SafeSaveWorld.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "SafeSaveWorld.h"
#include "platform/StatusError.h"
#include "platform/file/SafeSave.h"

namespace vanto::test {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;
using namespace std::string_literals;

constexpr char kTarget[] = "VantoConfig.xml";

class SafeSaveConformance : public ::testing::Test {
 protected:
  // Raises kind; a refused step gives the player a text.
  static void ExpectRaised(ErrorKind kind, const std::function<void()>& step) {
    try {
      step();
      ADD_FAILURE() << "the step went through";
    } catch (const CStatusError& e) {
      EXPECT_EQ(e.GetKind(), kind);
      if (kind == ErrorKind::SaveRefused) {
        EXPECT_FALSE(e.GetDescription().empty()) << "the system's text for it";
      }
    }
  }
  static void ExpectRefused(const std::function<void()>& step) {
    ExpectRaised(ErrorKind::SaveRefused, step);
  }
  static void ExpectNotRegular(const std::function<void()>& step) {
    ExpectRaised(ErrorKind::NotRegularFile, step);
  }

  static file::Fingerprint DigestOf(const std::string& bytes) {
    file::BytesDigest digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Result();
  }

  std::unique_ptr<SafeSaveWorld> m_world = NewSafeSaveWorld();
};

TEST_F(SafeSaveConformance, ReplacementTakesTheTargetsPlaceOnlyAtCommit) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an existing file" : "a new file");
    if (existed) m_world->Put(kTarget, "old");
    const std::string before = file::IdentityOf(kTarget);
    {
      const auto replacement = file::ReplacementBeside(kTarget);
      ASSERT_TRUE(replacement) << "the folder takes new files";
      m_world->Write(replacement->File(), "new\r\n\0tail"s);
      EXPECT_EQ(m_world->Bytes(kTarget), existed ? std::optional<std::string>("old") : std::nullopt)
          << "nothing reaches the target before Commit";
      replacement->Commit();
    }
    EXPECT_EQ(m_world->Bytes(kTarget), "new\r\n\0tail"s);
    EXPECT_EQ(m_world->Names(), Names{kTarget}) << "nothing left beside it";
    EXPECT_TRUE(file::Exists(kTarget));
    if (existed) {
      EXPECT_NE(file::IdentityOf(kTarget), before) << "another file took its place";
    }
  }
}

TEST_F(SafeSaveConformance, ReplacementDroppedBeforeCommitLeavesTheTargetAndNothingBeside) {
  m_world->Put(kTarget, "old");
  {
    const auto replacement = file::ReplacementBeside(kTarget);
    ASSERT_TRUE(replacement);
    m_world->Write(replacement->File(), "half a docu");
  }
  EXPECT_EQ(m_world->Bytes(kTarget), "old");
  EXPECT_EQ(m_world->Names(), Names{kTarget});
}

// A target that became a folder while the document was written cannot be replaced by a file.
TEST_F(SafeSaveConformance, CommitThatFailsLeavesTheTargetAsItWas) {
  m_world->Put("other.xml", "x");
  {
    const auto replacement = file::ReplacementBeside(kTarget);
    ASSERT_TRUE(replacement);
    m_world->Write(replacement->File(), "new");
    m_world->PutNotRegular(kTarget);
    ExpectRefused([&] { replacement->Commit(); });
  }
  EXPECT_EQ(m_world->Bytes(kTarget), std::nullopt);
  ExpectNotRegular([] { file::ReadBytes(kTarget); });
  EXPECT_EQ(m_world->Names(), (Names{kTarget, "other.xml"}));
}

TEST_F(SafeSaveConformance, ReadsTellMissingRegularAndOtherFilesApart) {
  const std::string bytes("\xEF\xBB\xBF<Property>\0\xFF</Property>\r\n", 27);
  m_world->Put(kTarget, bytes);
  m_world->Put("empty.xml", "");
  m_world->PutNotRegular("folder.xml");

  EXPECT_EQ(file::ReadBytes(kTarget), bytes);
  EXPECT_EQ(file::FingerprintOf(kTarget), DigestOf(bytes));
  EXPECT_EQ(file::ReadBytes("empty.xml"), "");
  EXPECT_EQ(file::FingerprintOf("empty.xml"), DigestOf(""));

  ExpectRefused([] { file::ReadBytes("missing.xml"); });
  EXPECT_EQ(file::FingerprintOf("missing.xml"), std::nullopt);
  EXPECT_FALSE(file::Exists("missing.xml"));
  file::CheckWritable("missing.xml");  // a new file may be made

  ExpectNotRegular([] { file::ReadBytes("folder.xml"); });
  ExpectNotRegular([] { file::FingerprintOf("folder.xml"); });
  EXPECT_EQ(m_world->Names(), (Names{kTarget, "empty.xml", "folder.xml"}));
}

TEST_F(SafeSaveConformance, OverwriteReplacesEveryByteInTheSameFileAndCutsWhatIsBeyond) {
  for (const std::string& fresh : {"short"s, std::string(100000, 'x') + "\r\n", ""s}) {
    m_world->Put(kTarget, std::string(300, 'o'));
    const std::string identity = file::IdentityOf(kTarget);
    file::Overwrite(kTarget, fresh);
    EXPECT_EQ(m_world->Bytes(kTarget), fresh);
    EXPECT_EQ(file::IdentityOf(kTarget), identity) << "written in place";
  }
  ExpectRefused([] { file::Overwrite("absent.xml", "x"); });
  m_world->PutNotRegular("folder.xml");
  ExpectNotRegular([] { file::Overwrite("folder.xml", "x"); });
  EXPECT_EQ(m_world->Names(), (Names{kTarget, "folder.xml"})) << "nothing made by the name";
}

TEST_F(SafeSaveConformance, CreateFlushedMakesItsFoldersAndNeverWritesOverAnEarlierFile) {
  const fs::path copy = fs::path("state") / "sub" / "VantoConfig.xml.recovery";
  const std::string old("<Property>\x93\xFA</Prop\0erty>", 24);
  file::CreateFlushed(copy, old);
  EXPECT_EQ(m_world->Bytes(copy), old);
  ExpectRefused([&] { file::CreateFlushed(copy, "newer"); });
  EXPECT_EQ(m_world->Bytes(copy), old);
  EXPECT_TRUE(file::Remove(copy));
  EXPECT_FALSE(file::Remove(copy)) << "gone already";
  EXPECT_EQ(m_world->Bytes(copy), std::nullopt);
}

TEST_F(SafeSaveConformance, KeptCopyHoldsTheBytesAndReplacesAnOlderCopy) {
  const std::string bytes("\xEF\xBB\xBF<Property>\x93\xFA\r\n\0</Propert", 27);
  m_world->Put(kTarget, bytes);
  m_world->Put("VantoConfig.xml.bak", "an older copy, longer than the new one ...");
  file::KeepCopy(kTarget, "VantoConfig.xml.bak");
  EXPECT_EQ(m_world->Bytes("VantoConfig.xml.bak"), bytes);
  EXPECT_EQ(m_world->Bytes(kTarget), bytes);
  EXPECT_EQ(m_world->Names(), (Names{kTarget, "VantoConfig.xml.bak"}));
}

TEST_F(SafeSaveConformance, ScratchGivesBackWhatWasWrittenAndMakesNoFile) {
  const auto scratch = file::ScratchInMemory();
  EXPECT_EQ(scratch->Bytes(), "");
  const std::string bytes("<Property>\0\xFF</Property>", 23);
  m_world->Write(scratch->File(), bytes);
  EXPECT_EQ(scratch->Bytes(), bytes);
  EXPECT_TRUE(m_world->Names().empty());
}

// The recovery copy is found again by the next start from the target's name alone, however the
// name was spelt, and two game folders never share one.
TEST_F(SafeSaveConformance, RecoveryCopyIsNamedForTheFullPathOutsideTheFolder) {
  const fs::path copy = file::RecoveryCopyOf(kTarget);
  const std::string name = copy.filename().string();
  EXPECT_TRUE(name.starts_with("VantoConfig.xml.")) << name;
  EXPECT_TRUE(name.ends_with(".recovery")) << name;
  EXPECT_NE(fs::absolute(copy).parent_path(), fs::current_path()) << "outside the game folder";
  EXPECT_EQ(file::RecoveryCopyOf(fs::current_path() / kTarget), copy);
  EXPECT_EQ(file::RecoveryCopyOf(fs::path("sub") / ".." / kTarget), copy);
  EXPECT_NE(file::RecoveryCopyOf(fs::path("sub") / kTarget), copy);
  EXPECT_EQ(file::RecoveryCopyOf("other.xml").parent_path(), copy.parent_path());
  EXPECT_TRUE(m_world->Names().empty()) << "only the name: nothing made";
}

TEST_F(SafeSaveConformance, IdentityTellsOneFileFromAnother) {
  m_world->Put(kTarget, "one");
  m_world->Put("other.xml", "one");
  const std::string identity = file::IdentityOf(kTarget);
  EXPECT_FALSE(identity.empty());
  EXPECT_EQ(file::IdentityOf(fs::current_path() / kTarget), identity) << "by another name";
  EXPECT_NE(file::IdentityOf("other.xml"), identity);
  EXPECT_EQ(file::IdentityOf("missing.xml"), "");
}

}  // namespace
}  // namespace vanto::test
