// A settings test: a fresh current folder and an enumerated adapter list on the fake query.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "FakeAdapters.h"
#include "UnitSupport.h"
#include "adapters/AdapterList.h"
#include "settings/SettingsFile.h"

namespace vanto::test {

inline constexpr char16_t kFormatPath[] = u"DX9GraphicBase/DeviceMode/Format";
inline constexpr char16_t kAdapterPath[] = u"DX9GraphicBase/DeviceName";
inline constexpr char16_t kUseYUVPath[] = u"DX9DirectShow/DX9DSMovieTexture/UseYUV";

// What OK does: the three settings read, then written as format 23, adapter 2, YUV off, and
// the file saved.
inline void ChangeAndSave(CSettingsFile& settings) {
  settings.Open();
  settings.GetFormatIndex();
  settings.GetAdapterIndex();
  settings.GetUseYUV();
  settings.SetFormatIndex(1);
  settings.SetAdapterIndex(2);
  settings.SetUseYUV(0);
  settings.Save();
}

// A settings file holding the three settings' texts as given (raw XML content).
inline std::string SettingsWith(std::string_view format, std::string_view device,
                                std::string_view yuv) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Property><DX9GraphicBase><DeviceMode>"
         "<Format>" +
         std::string(format) + "</Format></DeviceMode><DeviceName>" + std::string(device) +
         "</DeviceName></DX9GraphicBase><DX9DirectShow>"
         "<DX9DSMovieTexture><UseYUV>" +
         std::string(yuv) + "</UseYUV></DX9DSMovieTexture></DX9DirectShow></Property>\n";
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseAdapters({"Alpha", "Beta", "Gamma Card", "Beta"}); }

  void UseAdapters(std::vector<std::string> descriptions) {
    Gpu() = FakeGpu{};
    Gpu().descriptions = std::move(descriptions);
    ASSERT_EQ(m_adapters.Enumerate(), 1);
  }

  static void WriteSettings(std::string_view bytes) { WriteBytes(kSettings, bytes); }
  static std::string SettingsBytes() { return ReadBytes(kSettings); }

  // The text of the first element of a lookup.
  static std::u16string TextAt(CSettingsFile& settings, const std::u16string& path) {
    auto list = settings.SelectSetting(path);
    if (!list || list->GetLength() == 0) {
      ADD_FAILURE() << "lookup gave no element";
      return u"<none>";
    }
    return list->GetItem(0)->GetText();
  }

  CurrentFolder m_folder;
  CAdapterList m_adapters{&CreateFakeQuery};
};

}  // namespace vanto::test
