// The UI suite's entry: one QApplication for every test, on the platform that ctest names
// (offscreen). It is made only when tests run, so that listing them needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

int g_argc = 1;
char g_name[] = "vanto_ui_tests";
char* g_argv[] = {g_name, nullptr};

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    m_app = std::make_unique<QApplication>(g_argc, g_argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { m_app.reset(); }

 private:
  std::unique_ptr<QApplication> m_app;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new QtEnvironment);  // gtest owns environments
  return RUN_ALL_TESTS();
}
